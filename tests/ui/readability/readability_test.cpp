// Every window as a user sees it in each of the four styles, at the DPI the test runs at (96, and
// Xft.dpi 144 and 192 of a scaled desktop in Readability.At144Dpi and At192Dpi): the main window at
// its default size with the Record and Timeline panes, the main view's hint and saving status, the
// discard question, a message box and every dialog template. Every text fits its control and reads
// at 4.5:1 on what lies behind it, every icon reads at 3:1 on its bar and stands out from its
// disabled picture, and no two controls cover each other. The font dialog's Sample shows the
// colour chosen in its colour row. Pictures of each window in each style are kept as
// style-<name>-<window>.png.
#include "app/options.h"
#include "app/vorlixapp.h"
#include "document/panetimeline.h"
#include "document/timelinectrl.h"
#include "document/vorlixview.h"
#include "platform/base/mathutil.h"
#include "platform/base/resstrings.h"
#include "platform/framework/button.h"
#include "platform/framework/colordialog.h"
#include "platform/framework/contrast.h"
#include "platform/framework/dialog.h"
#include "platform/framework/dpi.h"
#include "platform/framework/fontdialog.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/resources.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/taskdialog.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/visualstyle.h"
#include "platform/screen/screen.h"
#include "platform/shell/trayicon.h"
#include "support/dialogcheck.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/mediaclips.h"
#include "support/testenv.h"
#include "support/xrandr.h"
#include "ui/hkerrordlg.h"
#include "ui/mainframe_setup.h"
#include "ui/panerecord.h"
#include "ui/settingsdlg.h"

#include <QApplication>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QLayout>
#include <QWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

namespace {

using vorlix::test::JoinLines;
using vorlix::test::SpinUntil;

constexpr const char *kStyleNames[] = {"black", "silver", "blue", "system"};

QString Artifact(const std::string &name) {
  return QString::fromStdString(vorlix::test::ArtifactDir() + "/" + name + "-" + std::to_string(fw::SystemDpiX()) +
                                "dpi.png");
}
// The pictures people look at for the styles: at 96 dpi under the plain name, at other DPIs with it.
QString StyleArtifact(int style, const char *window) {
  std::string name = std::string("style-") + kStyleNames[style] + "-" + window;
  if (fw::SystemDpiX() == 96) return QString::fromStdString(vorlix::test::ArtifactDir() + "/" + name + ".png");
  return Artifact(name);
}

// Every check on one window; the faults as one message.
std::string Faults(QWidget *w, bool clipped = true) {
  std::string s;
  if (clipped) s += JoinLines(vorlix::test::ClippedTexts(w));
  s += JoinLines(vorlix::test::LowContrastTexts(w));
  s += JoinLines(vorlix::test::OverlappingControls(w));
  s += JoinLines(vorlix::test::FaintIcons(w));
  return s;
}

// Runs `open`, which shows a modal window, and `look` on that window once it is on screen; then
// closes it as Escape would.
void WithModal(const std::function<void()> &open, const std::function<void(QWidget *)> &look) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    if (seen || !modal || !modal->isVisible() || !modal->windowHandle() || !modal->windowHandle()->isExposed())
      return;
    seen = true;
    if (QLayout *layout = modal->layout()) layout->activate();  // laid out as it is shown
    look(modal);
    if (auto *d = qobject_cast<QDialog *>(modal)) d->reject();
  });
  poll.start();
  open();
  poll.stop();
  EXPECT_TRUE(seen) << "no modal window showed";
}

// True when every ancestor of `w` up to its window holds all of it: nothing of it is cut off.
bool WhollyInside(const QWidget *w) {
  for (const QWidget *a = w->parentWidget(); a; a = a->isWindow() ? nullptr : a->parentWidget())
    if (!a->rect().contains(QRect(w->mapTo(a, QPoint(0, 0)), w->size()))) return false;
  return true;
}

class Readability : public vorlix::test::MonitorLayoutTest {
 protected:
  void SetUp() override {
    MonitorLayoutTest::SetUp();
    if (IsSkipped()) return;
    vorlix::test::EnsureGuiApp();
    // On a scaled desktop the windows are laid out at its DPI, not at Qt's scaled 96.
    if (const int dpi = qEnvironmentVariableIntValue("VORLIX_TEST_DPI"); dpi > 0) {
      ASSERT_EQ(dpi, fw::SystemDpiX());
      ASSERT_EQ(dpi, fw::SystemDpiY());
    }
    fw::InstallMessageSink();  // the player's events reach the view
    theApp.m_nFlags = theApp.m_nFlags & ~(OPT_LIVEPREVIEW | OPT_TRAYICON | OPT_HOTKEYS | OPT_CHECKUPDATES |
                                          OPT_REMEMBERWINDOW | OPT_TOPMOST | OPT_AUTOPLAY | OPT_PLAYSOUND);
  }
  void TearDown() override {
    if (frame) vorlix::test::CloseMainFrame();
    fw::ApplyApplicationLook(nullptr);
    fw::SetPaintManager(nullptr);
    fw::RemoveMessageSink();
    saved.Restore();
    MonitorLayoutTest::TearDown();
    theApp.EnumMonitors();
  }
  // The main window in `style` at its default size, with nothing open.
  void OpenEmpty(int style) {
    theApp.m_nMainFlags = 0x3F00 | UINT(style);
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    frame->InitLayout();
    frame->show();
    ASSERT_TRUE(SpinUntil([&] { return frame->isVisible() && pane().isVisible() && frame->GetPaneTimeline(); }));
  }
  // The main window in `style` at its default size, with a recording open (Save and Discard show).
  void Open(int style) {
    OpenEmpty(style);
    if (HasFatalFailure()) return;
    // A recording open and played to its end: Save and Discard show, the timeline has its ruler and
    // its labels, the player's buttons are enabled.
    const QString clip = QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain));
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_NE(theApp.OpenDocumentFile(clip), nullptr);
    auto *view = dynamic_cast<CVorlixView *>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return view->m_llDuration > 0 && !view->m_bOpening; }, 15000));
    pane().UpdateRecordState();
    theApp.OnIdle(-1);
  }
  void Close() {
    vorlix::test::CloseMainFrame();
    frame = nullptr;
  }
  CPaneRecord &pane() { return frame->GetRecordPane(); }

  vorlix::test::SavedFrameOptions saved;
  CMainFrame *frame = nullptr;
};

TEST_F(Readability, MainWindowRecordAndTimelinePanesInEachStyle) {
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(kStyleNames[style]);
    Open(style);
    // The default size: 700 scaled high, as wide as the screen's shape less 40 scaled.
    EXPECT_EQ(frame->height(), std::min(fw::ScaleY(700), QApplication::primaryScreen()->availableGeometry().height()));

    EXPECT_EQ(Faults(&pane()), "") << "Record pane";
    // The whole pane shows: none of it is under another window part or cut off.
    EXPECT_TRUE(WhollyInside(&pane())) << "Record pane cut off";

    CPaneTimeline *timeline = frame->GetPaneTimeline();
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(Faults(timeline, false), "") << "Timeline pane";
    const int want = timeline->GetToolBar()->CalcDynamicSize(0).height() + 5 * fw::GetMessageFontHeight();
    EXPECT_EQ(timeline->height(), want) << "toolbar and five font heights";
    // The ruler's labels, drawn by the control itself.
    EXPECT_GE(fw::ContrastRatio(fw::ToQColor(timeline->m_wndTimeline.m_crText),
                                fw::ToQColor(timeline->m_wndTimeline.m_crBack)),
              fw::kMinTextContrast)
        << "timeline labels";
    EXPECT_TRUE(WhollyInside(timeline)) << "Timeline pane cut off";
    // Nothing lies over either pane: not the status bar, not the other pane.
    QStatusBar *status = frame->statusBar();
    const QRect timelineRect(timeline->mapTo(frame, QPoint(0, 0)), timeline->size());
    const QRect recordRect(pane().mapTo(frame, QPoint(0, 0)), pane().size());
    EXPECT_FALSE(status->isVisible() && timelineRect.intersects(status->geometry()));
    EXPECT_FALSE(status->isVisible() && recordRect.intersects(status->geometry()));
    EXPECT_FALSE(timelineRect.intersects(recordRect));

    // The main window's own parts: menu bar, view, panes and status bar side by side.
    EXPECT_EQ(JoinLines(vorlix::test::OverlappingControls(frame)), "") << "main window";
    // Record and Save: the image at the left, the text in the middle of the button.
    for (fw::PushButton *b : {pane().m_btnRecord, pane().m_btnSave}) {
      EXPECT_EQ(b->ImageRect().left(), fw::ScaleX(9)) << b->text().toStdString();
      // Centred, unless that would bring it within the image's margin of the image.
      const QRect text = b->TextRect(), image = b->ImageRect();
      EXPECT_GE(text.left(), image.right() + 1 + image.left()) << b->text().toStdString();
      if (text.left() > image.right() + 1 + image.left()) {
        EXPECT_LE(std::abs(text.center().x() - b->rect().center().x()), 1) << b->text().toStdString();
      }
    }
    EXPECT_TRUE(frame->grab().save(StyleArtifact(style, "main")));
    EXPECT_TRUE(pane().grab().save(StyleArtifact(style, "record")));
    EXPECT_TRUE(timeline->grab().save(StyleArtifact(style, "timeline")));

    // The question that decides whether a recording is deleted.
    WithModal([&] { frame->ConfirmDiscard(FALSE); },
              [&](QWidget *question) {
                EXPECT_EQ(Faults(question, false), "") << "discard question";
                EXPECT_TRUE(question->grab().save(StyleArtifact(style, "discard")));
              });
    WithModal([&] { fw::MessageBox(frame->GetSafeHwnd(), "The recording could not be saved.", QString(),
                                   platform::MB_ICONWARNING | platform::MB_YESNO); },
              [&](QWidget *box) {
                EXPECT_EQ(Faults(box, false), "") << "message box";
                EXPECT_TRUE(box->grab().save(StyleArtifact(style, "messagebox")));
              });
    if (style == 0) {
      // A language reload makes the pane anew under the style: its texts keep the template's font.
      const int px = QFontInfo(pane().GetDlgItem(1022)->font()).pixelSize();
      frame->ReloadLanguage();
      ASSERT_TRUE(SpinUntil([&] { return pane().HasControls() && pane().isVisible(); }));
      EXPECT_EQ(QFontInfo(pane().GetDlgItem(1022)->font()).pixelSize(), px) << "after a language reload";
      EXPECT_EQ(Faults(&pane()), "") << "Record pane after a language reload";
    }
    Close();
  }
}

// The texts the main view paints itself on its work area, in each style: the hint with nothing
// open and live preview off, and the big status of a save under way (the percentage; the
// recording clock is the same text in the same font and colour). Pictures of the view are kept
// as style-<name>-view-hint.png and style-<name>-view-saving.png.
TEST_F(Readability, ViewHintAndSavingStatusInEachStyle) {
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(kStyleNames[style]);
    OpenEmpty(style);
    auto *view = dynamic_cast<CVorlixView *>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return view->isVisible() && frame->windowHandle()->isExposed(); }));

    // The hint's text comes from the string table, as a language file would give it.
    const QString hint = platform::LoadResString(IDS_VIEW_HINT);
    EXPECT_EQ(vorlix::test::LowContrastDrawnText(view, hint, [](const QString &t) {
                platform::SetStringOverrides({{IDS_VIEW_HINT, t}});
              }), "") << "view hint";
    platform::SetStringOverrides({});
    EXPECT_TRUE(view->grab().save(StyleArtifact(style, "view-hint")));

    // A save under way: the frame puts the view into its saving state, then the percentage.
    frame->OnSaveProgress(0, 0);
    frame->OnSaveProgress(1, 40);
    ASSERT_EQ(view->m_nState, CVorlixView::STATE_SAVING);
    ASSERT_EQ(view->m_strStatus, QStringLiteral("40%"));
    EXPECT_EQ(vorlix::test::LowContrastDrawnText(view, view->m_strStatus,
                                                 [&](const QString &t) { view->m_strStatus = t; }), "")
        << "saving status";
    EXPECT_TRUE(view->grab().save(StyleArtifact(style, "view-saving")));
    Close();
  }
}

TEST_F(Readability, EveryDialogTemplateInEachStyle) {
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(kStyleNames[style]);
    Open(style);
    for (UINT id : fw::ResourceManager::DialogTemplateIds()) {
      fw::Dialog d(id);
      ASSERT_TRUE(d.Create()) << id;
      d.show();
      ASSERT_TRUE(SpinUntil([&] { return d.isVisible(); }));
      EXPECT_EQ(Faults(&d), "") << "dialog " << id;
      d.DestroyWindow();
    }
    Close();
  }
}

TEST_F(Readability, PreferencesPagesInEachStyle) {
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(kStyleNames[style]);
    Open(style);
    fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
      auto *dlg = dynamic_cast<CSettingsDlg *>(&d);
      if (!dlg) return fw::INT_PTR(2);
      dlg->show();
      EXPECT_TRUE(SpinUntil([&] { return dlg->isVisible(); }));
      for (int i = 0; i < SETTPAGE_COUNT; ++i) {
        dlg->m_tree->SelectItem(dlg->m_hItems[i]);
        EXPECT_EQ(Faults(dlg->GetPage(i)), "") << "page " << i;
      }
      // The System style selects with the desktop's own highlight colours, whatever they read at.
      std::vector<std::string> faint = vorlix::test::LowContrastTexts(dlg);
      if (style == 3) {
        const QPalette pal = QApplication::palette();
        const QColor ink = pal.color(QPalette::HighlightedText), back = pal.color(QPalette::Highlight);
        const std::string pair = "(" + std::to_string(ink.red()) + "," + std::to_string(ink.green()) + "," +
                                 std::to_string(ink.blue()) + " on " + std::to_string(back.red()) + "," +
                                 std::to_string(back.green()) + "," + std::to_string(back.blue()) + ")";
        std::erase_if(faint, [&](const std::string &l) { return l.find(pair) != std::string::npos; });
      }
      EXPECT_EQ(JoinLines(faint), "") << "Preferences";
      EXPECT_TRUE(dlg->grab().save(StyleArtifact(style, "prefs")));
      return fw::INT_PTR(2);
    });
    CSettingsDlg dlg;
    dlg.DoModal();
    fw::Dialog::SetModalHookForTest({});
    Close();
  }
}

// What the windows above leave out, in each style: the first recording's notification balloon
// (the toolkit's own when no notification service runs), the dialogs built in code (the hotkey
// error, the colour and font dialogs), the save progress in the status bar and the texts of every
// menu of the menu bar. Pictures of the balloon in each style are kept as style-<name>-balloon.png.
TEST_F(Readability, BalloonDialogsBuiltInCodeProgressAndMenusInEachStyle) {
  const UINT savedRecordHK = theApp.m_nRecordHK;
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(kStyleNames[style]);
    Open(style);

    if (platform::shell::IsTrayAvailable()) {
      frame->UpdateTrayIcon(TRUE);
      ASSERT_TRUE(SpinUntil([&] {
        auto st = platform::shell::GetTrayIconState(frame->GetSafeHwnd(), 128);
        return st && st->visible;
      }));
      const QString title = platform::LoadResString(8100), text = platform::LoadResString(8102);
      frame->ShowBalloon(&title, &text, platform::shell::NIIF_INFO | platform::shell::NIIF_NOSOUND);
      QWidget *balloon = nullptr;
      EXPECT_TRUE(SpinUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
          if (w->isVisible() && !w->isHidden() && w->windowHandle() && w->windowHandle()->isExposed() &&
              (w->inherits("QBalloonTip") || w->windowFlags().testFlag(Qt::ToolTip)) &&
              w->findChildren<QLabel *>().size() >= 2)
            balloon = w;
        return balloon != nullptr;
      }, 10000)) << "no balloon showed";
      if (balloon) {
        EXPECT_EQ(Faults(balloon, false), "") << "first-recording balloon";
        EXPECT_TRUE(balloon->grab().save(StyleArtifact(style, "balloon")));
        balloon->close();
      }
      frame->UpdateTrayIcon(FALSE);
    } else {
      ADD_FAILURE() << "the test session runs no tray host: the balloon is not checked";
    }

    WithModal([&] {
      theApp.m_nRecordHK = 0x087B | HOTKEY_FAILED;
      CHkErrorDlg dlg(frame);
      dlg.DoModal();
    }, [&](QWidget *d) {
      EXPECT_EQ(Faults(d, false), "") << "hotkey error";
      EXPECT_TRUE(d->grab().save(StyleArtifact(style, "hotkeyerror")));
    });
    theApp.m_nRecordHK = savedRecordHK;
    WithModal([&] {
      fw::ColorDialog dlg(RGB(0, 128, 255), fw::CC_RGBINIT | fw::CC_FULLOPEN, frame);
      dlg.DoModal();
    }, [&](QWidget *d) {
      EXPECT_EQ(Faults(d, false), "") << "colour dialog";
      EXPECT_TRUE(d->grab().save(StyleArtifact(style, "colordialog")));
    });
    WithModal([&] {
      fw::FontDialog dlg(nullptr, fw::CF_SCREENFONTS | fw::CF_EFFECTS, frame);
      dlg.DoModal();
    }, [&](QWidget *d) {
      EXPECT_EQ(Faults(d, false), "") << "font dialog";
      EXPECT_TRUE(d->grab().save(StyleArtifact(style, "fontdialog")));
    });

    // The save progress in the status bar.
    frame->ShowSaveProgressPane(true);
    frame->SetSaveProgressBar(40);
    QProgressBar *progress = frame->GetProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(SpinUntil([&] { return progress->isVisible(); }));
    EXPECT_EQ(Faults(frame->statusBar(), false), "") << "save progress";
    frame->ShowSaveProgressPane(false);

    // Every menu of the menu bar and the menus in them, with their states as they open.
    // The System style highlights with the desktop's own colours, whatever they read at.
    const QPalette pal = QApplication::palette();
    const QColor hiInk = pal.color(QPalette::HighlightedText), hiBack = pal.color(QPalette::Highlight);
    const std::string desktopPair = "(" + std::to_string(hiInk.red()) + "," + std::to_string(hiInk.green()) + "," +
                                    std::to_string(hiInk.blue()) + " on " + std::to_string(hiBack.red()) + "," +
                                    std::to_string(hiBack.green()) + "," + std::to_string(hiBack.blue()) + ")";
    std::function<void(QMenu *)> checkMenu = [&](QMenu *menu) {
      frame->UpdateMenuCmdUI(menu);
      std::vector<std::string> faint = vorlix::test::LowContrastMenuTexts(menu);
      if (style == 3)
        std::erase_if(faint, [&](const std::string &l) {
          return l.find("(highlighted)") != std::string::npos && l.find(desktopPair) != std::string::npos;
        });
      EXPECT_EQ(JoinLines(faint), "") << menu->title().toStdString();
      for (QAction *a : menu->actions())
        if (a->menu()) checkMenu(a->menu());
    };
    for (QAction *a : frame->menuBar()->actions())
      if (a->menu()) checkMenu(a->menu());
    Close();
  }
}

// The font dialog's Sample in each style, as the screen shows it: after each choice in the colour
// row its text is drawn in that colour, on what the colour reads on (the style's own background,
// or black or white where the colour would not read there). Inside the Sample's frame the most
// common colour (its background) is another one, and many pixels are exactly the chosen colour.
// The Sample for each colour, one below the other, is kept as style-<name>-fontsample.png.
TEST_F(Readability, FontDialogSampleShowsTheColourChosenInItsRowInEachStyle) {
  const struct {
    const char *name;
    QColor color;
  } choices[] = {{"Red", QColor(255, 0, 0)}, {"Blue", QColor(0, 0, 255)}, {"White", QColor(255, 255, 255)},
                 {"Black", QColor(0, 0, 0)}};
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
  };
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(kStyleNames[style]);
    OpenEmpty(style);
    std::vector<QImage> shots;
    WithModal([&] {
      // 28 pt bold: strokes several pixels wide, whose middles take the colour unblended.
      fw::LOGFONT lf;
      lf.lfHeight = -platform::MulDiv(28, fw::SystemDpiY(), 72);
      lf.lfWeight = fw::FW_BOLD;
      lf.lfFaceName = QStringLiteral("DejaVu Sans");
      fw::FontDialog dlg(&lf, fw::CF_SCREENFONTS | fw::CF_EFFECTS, frame, RGB(128, 128, 128), fw::SystemDpiY());
      dlg.DoModal();
    }, [&](QWidget *d) {
      auto *colors = d->findChild<QComboBox *>(QStringLiteral("fontColor"));
      QLineEdit *sample = nullptr;
      for (QLineEdit *e : d->findChildren<QLineEdit *>())
        if (qobject_cast<QGroupBox *>(e->parentWidget())) sample = e;
      ASSERT_NE(colors, nullptr);
      ASSERT_NE(sample, nullptr);
      for (const auto &choice : choices) {
        SCOPED_TRACE(choice.name);
        colors->setCurrentIndex(colors->findText(QString::fromLatin1(choice.name)));
        const QRect inside(sample->mapToGlobal(QPoint(3, 3)), sample->size() - QSize(6, 6));
        QImage shot;
        int inked = 0;
        QColor background;
        const bool shown = SpinUntil([&] {
          shot = vorlix::test::GrabScreen(inside).convertToFormat(QImage::Format_RGB32);
          std::map<QRgb, int> counts;
          inked = 0;
          for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
              const QColor c = shot.pixelColor(x, y);
              ++counts[c.rgb()];
              if (near(c, choice.color)) ++inked;
            }
          const auto most = std::max_element(counts.begin(), counts.end(),
                                             [](const auto &a, const auto &b) { return a.second < b.second; });
          background = most == counts.end() ? QColor() : QColor(most->first);
          return inked >= 100 && !near(background, choice.color);
        }, 5000);
        EXPECT_TRUE(shown) << inked << " pixels of the colour, on " << background.name().toStdString();
        EXPECT_EQ(JoinLines(vorlix::test::LowContrastTexts(sample)), "");
        shots.push_back(shot);
      }
    });
    if (!shots.empty()) {
      QImage strip(shots.front().width(), shots.front().height() * int(shots.size()), QImage::Format_RGB32);
      QPainter p(&strip);
      for (size_t i = 0; i < shots.size(); ++i) p.drawImage(0, int(i) * shots.front().height(), shots[i]);
      p.end();
      EXPECT_TRUE(strip.save(StyleArtifact(style, "fontsample")));
    }
    Close();
  }
}

TEST_F(Readability, SourceToolbarWithThreeMonitorsHoldsEveryButtonInOneRow) {
  // Three monitors side by side, each a third of the screen and as high as it (at 96 dots per inch):
  // the window opens as high whether or not the toolkit has taken the new monitors in yet.
  const RECT whole = platform::screen::VirtualScreenRect();
  ASSERT_FALSE(whole.IsEmpty());
  const long widthPx = (whole.right - whole.left) / 3, heightPx = whole.bottom - whole.top;
  const auto mm = [](long px) { return std::to_string(px * 254 / 960); };
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(vorlix::test::Shell("xrandr --setmonitor R" + std::to_string(i) + " " + std::to_string(widthPx) + "/" +
                                  mm(widthPx) + "x" + std::to_string(heightPx) + "/" + mm(heightPx) + "+" +
                                  std::to_string(whole.left + widthPx * i) + "+" + std::to_string(whole.top) + " " +
                                  (i == 0 ? "screen" : "none")),
              0);
  theApp.EnumMonitors();
  ASSERT_EQ(theApp.m_arrMonitors.size(), 3u);
  for (int style : {0, 3}) {
    SCOPED_TRACE(kStyleNames[style]);
    Open(style);
    fw::ToolBar *bar = pane().m_wndToolBar;
    // Monitor 1 to 3, Window and Region, all on the bar itself (nothing in an overflow menu).
    int shown = 0;
    for (int i = 0; i < bar->GetCount(); ++i) {
      if (!bar->IsControlVisible(i)) continue;
      ++shown;
      QWidget *w = bar->GetControlWidget(i);
      ASSERT_NE(w, nullptr) << i;
      EXPECT_TRUE(w->isVisible()) << "control " << i << " in the overflow menu";
      EXPECT_TRUE(bar->rect().contains(w->geometry())) << i;
    }
    EXPECT_EQ(shown, 5);
    // The row lies in its slot (the hidden static 1009) and so inside the Source group and over
    // the rule under it: nothing of the bar reaches over the group's frame.
    const auto inPane = [&](const QWidget *w) { return QRect(w->mapTo(&pane(), QPoint(0, 0)), w->size()); };
    const QRect slot = inPane(pane().GetDlgItem(1009)), row = inPane(bar), group = inPane(pane().GetDlgItem(1003)),
                rule = inPane(pane().GetDlgItem(1010));
    EXPECT_GE(row.left(), slot.left()) << "slot " << slot.left() << ".." << slot.right() << ", row " << row.left();
    EXPECT_LE(row.right(), slot.right()) << "slot " << slot.left() << ".." << slot.right() << ", row " << row.right();
    EXPECT_GT(row.left(), group.left() + 1);
    EXPECT_GE(row.left(), rule.left());
    EXPECT_LE(row.right(), rule.right());
    // Once the pane is narrower or wider, the row still fits.
    for (int dw : {-fw::ScaleX(10), fw::ScaleX(30)}) {
      pane().resize(pane().width() + dw, pane().height());
      const QRect slot2 = inPane(pane().GetDlgItem(1009)), row2 = inPane(bar);
      EXPECT_TRUE(row2.left() >= slot2.left() && row2.right() <= slot2.right())
          << dw << ": slot " << slot2.left() << ".." << slot2.right() << ", row " << row2.left() << ".." << row2.right();
      pane().resize(pane().width() - dw, pane().height());
    }
    EXPECT_EQ(bar->size(), bar->CalcDynamicSize(0)) << "the one-row size";
    EXPECT_EQ(Faults(&pane()), "");
    EXPECT_TRUE(pane().grab().save(Artifact(std::string("style-") + kStyleNames[style] + "-record-3monitors")));
    Close();
  }
  for (int i = 0; i < 3; ++i) vorlix::test::Shell("xrandr --delmonitor R" + std::to_string(i));
}

TEST_F(Readability, DevicePopupsShowRadioMarksAndNoEmptyCheckBoxes) {
  Open(0);
  std::vector<QStringList> faults;
  int menus = 0;
  fw::SetPopupMenuHook([&](QMenu *menu, QPoint) {
    ++menus;
    QStringList bad;
    int items = 0;
    for (QAction *a : menu->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      ++items;
      // Device items are radio items: checkable only inside an exclusive group, whose unchecked
      // items show no mark.
      if (a->isCheckable() && !(a->actionGroup() && a->actionGroup()->isExclusive())) bad << a->text();
    }
    EXPECT_GE(items, 1);
    faults.push_back(bad);
    return 0u;
  });
  pane().m_btnSystemAudioOptions->click();
  pane().m_btnMicrophoneOptions->click();
  fw::SetPopupMenuHook({});
  EXPECT_EQ(menus, 2);
  for (const QStringList &bad : faults) EXPECT_TRUE(bad.isEmpty()) << bad.join(", ").toStdString();
}

}  // namespace
