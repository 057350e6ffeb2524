// The main window stays as the user left it through what the program does to it, read from the X
// server as the window manager keeps it (xprop, xwininfo): always on top and maximised through a
// region selection, message boxes and task dialogs owned by the active window and shown above an
// always-on-top main window, an owned modal dialog that hides and shows with the main window.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/taskdialog.h"
#include "platform/framework/wnd.h"
#include "platform/framework/winapp.h"
#include "platform/screen/toplevel.h"
#include "support/eventloop.h"
#include "support/runtool.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "ui/mainframe_setup.h"
#include "ui/mainfrm.h"
#include "ui/recordcontrol.h"
#include "ui/selectionwnd.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QPointer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using vorlix::test::RunTool;
using vorlix::test::SpinUntil;
using vorlix::test::WaitFor;

// The X window that shows a widget now (QWidget::winId keeps the first one's id, while Qt makes
// the native window anew when a shown window's always-on-top flag changes).
WId Xid(const QWidget *w) { return w && w->windowHandle() ? w->windowHandle()->winId() : 0; }

QString Hex(WId id) { return QStringLiteral("0x%1").arg(qulonglong(id), 0, 16); }

// One property of a window as xprop prints it.
QString XProp(WId id, const char *name) { return RunTool("xprop", {"-id", Hex(id), QString::fromLatin1(name)}); }

bool HasState(WId id, const char *state) { return XProp(id, "_NET_WM_STATE").contains(QLatin1String(state)); }
bool IsAbove(WId id) { return HasState(id, "_NET_WM_STATE_ABOVE"); }
bool IsMaximizedX(WId id) {
  const QString s = XProp(id, "_NET_WM_STATE");
  return s.contains("_NET_WM_STATE_MAXIMIZED_VERT") && s.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// The window WM_TRANSIENT_FOR names, 0 when none.
WId TransientFor(WId id) {
  const QRegularExpressionMatch m =
      QRegularExpression("window id # (0x[0-9a-f]+)").match(XProp(id, "WM_TRANSIENT_FOR"));
  return m.hasMatch() ? WId(m.captured(1).toULongLong(nullptr, 16)) : 0;
}

// Viewable as xwininfo reports it (mapped, and its frame mapped).
bool IsViewable(WId id) { return RunTool("xwininfo", {"-id", Hex(id)}).contains("Map State: IsViewable"); }

// The window manager's stacking order, bottom first.
QList<WId> Stacking() {
  QList<WId> ids;
  const QString out = RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
  for (const QRegularExpressionMatch &m : QRegularExpression("0x[0-9a-f]+").globalMatch(out))
    ids << WId(m.captured(0).toULongLong(nullptr, 16));
  return ids;
}
bool StackedAbove(WId upper, WId lower) {
  const QList<WId> s = Stacking();
  return s.contains(upper) && s.contains(lower) && s.indexOf(upper) > s.indexOf(lower);
}

// The window shows its own picture on the screen in the rows of its client area above or below
// `cover` (root coordinates, another window over it): it was mapped and has painted since.
bool PaintedOnScreen(QWidget *w, const QRect &cover) {
  const QRect client = w->geometry();
  const int above = cover.top() - client.top(), below = client.bottom() - cover.bottom();
  const int rows = std::min(std::max(above, below), 40);
  if (rows < 4) return false;
  const QRect band(client.left(), above >= below ? client.top() : cover.bottom() + 1 + std::max(0, below - rows),
                   client.width(), rows);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, band.x(), band.y(), band.width(), band.height())
                            .toImage();
  const QImage own = w->grab(band.translated(-client.topLeft())).toImage();
  if (screen.size() != own.size()) return false;
  int same = 0;
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x) same += (screen.pixel(x, y) & 0xFFFFFF) == (own.pixel(x, y) & 0xFFFFFF);
  return same >= own.width() * own.height() * 95 / 100;
}

// A real click (xdotool) at the middle of a window of this process that belongs to no dialog
// reaches it: a modal box blocks only the windows it belongs to, so that the others (the tray
// icon, its menu) still answer.
bool AWindowBesidesTakesAClick() {
  QPushButton besides(QStringLiteral("Besides"));
  besides.setWindowFlags(Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
  besides.setGeometry(20, 20, 160, 48);
  bool clicked = false;
  QObject::connect(&besides, &QPushButton::clicked, [&] { clicked = true; });
  besides.show();
  if (!WaitFor([&] { return IsViewable(Xid(&besides)); }, 10000)) return false;
  const QPoint at = besides.geometry().center();
  // Not --sync: xdotool waits for a move that never comes when the pointer is there already.
  vorlix::test::Xdotool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  return SpinUntil([&] { return clicked; }, 10000);
}

class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    saved = vorlix::test::SavedFrameOptions{};
  }
  void TearDown() override {
    CSelectionWnd::SetShownHookForTest({});
    vorlix::test::CloseMainFrame();
    saved.Restore();
  }
  // The frame as the program opens it, always on top when `topmost` comes from the options.
  void Open(bool topmost) {
    if (topmost)
      theApp.m_nFlags |= OPT_TOPMOST;
    else
      theApp.m_nFlags &= ~OPT_TOPMOST;
    theApp.m_nFlags &= ~OPT_REMEMBERWINDOW;
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    frame->InitLayout();
    frame->show();
    ASSERT_TRUE(SpinUntil([&] { return frame->isVisible() && frame->frameGeometry() != frame->geometry(); }));
    ASSERT_TRUE(WaitFor([&] { return IsViewable(Xid(frame)); }, 10000));
  }
  // The check mark of View > Always On Top.
  int AlwaysOnTopCheck() {
    CCmdUI ui(ID_ALWAYS_ON_TOP);
    ui.DoUpdate(frame, true);
    return ui.m_nCheck;
  }
  // A selection on screen as the user makes it: Esc, or a click that places a fixed frame.
  void Select(bool accept) {
    CSelectionWnd::SetShownHookForTest([accept](CSelectionWnd *w) {
      SpinUntil([w] { return w->isVisible() && w->HasKeyboardGrab(); }, 5000);
      vorlix::test::Xdotool(accept ? "mousemove 500 400 click 1" : "key Escape");
    });
    if (accept)
      frame->SelectRegion(FALSE, 426, 240);
    else
      frame->SelectRegion(FALSE, 0, 0);
    ASSERT_TRUE(frame->isVisible());
    ASSERT_TRUE(WaitFor([&] { return IsViewable(Xid(frame)); }, 10000))
        << "the window came back: " << Hex(Xid(frame)).toStdString() << " "
        << RunTool("xwininfo", {"-id", Hex(Xid(frame))}).toStdString() << " "
        << XProp(Xid(frame), "WM_STATE").toStdString() << " visible " << frame->isVisible() << " min "
        << frame->isMinimized() << " qwindow " << int(frame->windowHandle()->windowStates());
  }
  vorlix::test::SavedFrameOptions saved;
  CMainFrame *frame = nullptr;
};

TEST_F(WindowStateTest, AlwaysOnTopStaysThroughSelectionsAndTheCheckMarkReadsTheWindow) {
  // From the options, and set from the menu.
  for (const bool fromOptions : {true, false}) {
    SCOPED_TRACE(fromOptions ? "from the options" : "from the menu");
    Open(fromOptions);
    if (!fromOptions) {
      EXPECT_TRUE(frame->ExecuteCommand(ID_ALWAYS_ON_TOP));
    }
    ASSERT_TRUE(WaitFor([&] { return IsAbove(Xid(frame)); }, 5000));
    EXPECT_EQ(1, AlwaysOnTopCheck());
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      Select(i == 1);
      EXPECT_TRUE(WaitFor([&] { return IsAbove(Xid(frame)); }, 5000)) << XProp(Xid(frame), "_NET_WM_STATE").toStdString();
      EXPECT_EQ(1, AlwaysOnTopCheck());
    }
    // The next click takes it off for real, the one after puts it back.
    EXPECT_TRUE(frame->ExecuteCommand(ID_ALWAYS_ON_TOP));
    EXPECT_TRUE(WaitFor([&] { return !IsAbove(Xid(frame)); }, 5000));
    EXPECT_FALSE(theApp.m_nFlags & OPT_TOPMOST);
    EXPECT_TRUE(SpinUntil([&] { return AlwaysOnTopCheck() == 0; }, 5000));
    EXPECT_TRUE(frame->ExecuteCommand(ID_ALWAYS_ON_TOP));
    EXPECT_TRUE(WaitFor([&] { return IsAbove(Xid(frame)); }, 5000));
    EXPECT_TRUE(theApp.m_nFlags & OPT_TOPMOST);
    vorlix::test::CloseMainFrame();
    frame = nullptr;
  }
}

// Hidden and shown at once (Show/Hide twice, quicker than any user), then maximised and restored
// by the window manager: the window keeps Always On Top, and View > Always On Top stays ticked.
TEST_F(WindowStateTest, AlwaysOnTopStaysThroughShowHideAndAMaximise) {
  Open(true);
  ASSERT_TRUE(WaitFor([&] { return IsAbove(Xid(frame)); }, 5000));
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    frame->OnHotKey(HOTKEY_SHOW_HIDE);
    frame->OnHotKey(HOTKEY_SHOW_HIDE);
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible() && IsViewable(Xid(frame)) && IsAbove(Xid(frame)); }, 10000));
    for (const char *how : {"add", "remove"}) {
      RunTool("wmctrl", {"-i", "-r", Hex(Xid(frame)), "-b", QStringLiteral("%1,maximized_vert,maximized_horz").arg(how)});
      EXPECT_TRUE(WaitFor([&] { return IsMaximizedX(Xid(frame)) == (QLatin1String(how) == QLatin1String("add")); }, 10000));
      EXPECT_FALSE(WaitFor([&] { return !IsAbove(Xid(frame)); }, 1000))
          << how << ": " << XProp(Xid(frame), "_NET_WM_STATE").toStdString();
      EXPECT_TRUE(SpinUntil([&] { return AlwaysOnTopCheck() == 1; }, 2000)) << "View > Always On Top unticked";
    }
    if (HasFailure()) break;
  }
}

TEST_F(WindowStateTest, AMaximisedWindowComesBackMaximisedAfterASelection) {
  Open(false);
  frame->showMaximized();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_TRUE(WaitFor([&] { return IsMaximizedX(Xid(frame)) && frame->isMaximized() && frame->frameGeometry() == work; }, 10000));
  const QRect maximised = frame->frameGeometry();
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "cancelled");
    Select(accept);
    EXPECT_TRUE(WaitFor([&] { return IsMaximizedX(Xid(frame)); }, 5000)) << XProp(Xid(frame), "_NET_WM_STATE").toStdString();
    EXPECT_TRUE(SpinUntil([&] { return frame->isMaximized() && frame->frameGeometry() == maximised; }, 5000))
        << frame->isMaximized() << " " << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " "
        << frame->frameGeometry().width() << "x" << frame->frameGeometry().height() << " want " << maximised.width()
        << "x" << maximised.height();
  }
  // A normal window comes back normal.
  frame->showNormal();
  ASSERT_TRUE(WaitFor([&] { return !IsMaximizedX(Xid(frame)); }, 5000));
  Select(false);
  EXPECT_FALSE(frame->isMaximized());
  EXPECT_FALSE(IsMaximizedX(Xid(frame)));
}

// Steps run from the event loop one after another, as a user acts: each waits for its condition
// (looked at every 20 ms), then acts and returns to the loop. A step whose condition does not come
// within 20 s stops the script and cancels every modal window, so that the test fails instead of
// waiting for ever. Kept alive by the caller.
class Steps : public QObject {
 public:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  explicit Steps(std::vector<Step> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (next_ >= steps_.size()) return timer_.stop();
      if (!steps_[next_].ready()) {
        if (since_.elapsed() < 20000) return;
        ADD_FAILURE() << "step " << next_ << " never became ready";
        timer_.stop();
        for (QWidget *w : QApplication::topLevelWidgets())
          if (auto *d = qobject_cast<QDialog *>(w); d && d->isModal()) d->reject();
        return;
      }
      const size_t i = next_++;
      since_.restart();
      // From the loop, not from this timer: an action that runs a modal loop (a box) must not
      // keep the timer, which does not fire again while its own handler runs.
      QMetaObject::invokeMethod(this, [this, i] { steps_[i].act(); }, Qt::QueuedConnection);
    });
    since_.start();
    timer_.start(20);
  }
  size_t done() const { return next_; }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  QTimer timer_;
  QElapsedTimer since_;
};

QWidget *ModalBesides(QWidget *besides) {
  QWidget *w = QApplication::activeModalWidget();
  return w && w != besides && w->isVisible() ? w : nullptr;
}

TEST_F(WindowStateTest, BoxesBelongToTheActiveWindowAndShowAboveAnAlwaysOnTopOne) {
  fw::SetMessageBoxHook({});
  Open(true);
  const WId main = Xid(frame);
  ASSERT_TRUE(WaitFor([&] { return IsAbove(main); }, 5000));
  // The framework's shortcut (Help > Check for Updates and most boxes), a box for no window in
  // particular, a task dialog for none.
  const struct {
    const char *what;
    std::function<void()> show;
  } kinds[] = {
      {"AfxMessageBox", [] { fw::AfxMessageBox(QStringLiteral("You are using the latest version.")); }},
      {"MessageBox", [] { fw::MessageBox(nullptr, QStringLiteral("No owner given."), QString(), platform::MB_OK); }},
      {"task dialog",
       [] {
         fw::TaskDialog t;
         t.SetContent(QStringLiteral("A task dialog."));
         t.DoModal(nullptr);
       }},
  };
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.what);
    WId box = 0, owner = 0;
    bool above = false;
    Steps steps({{[&] { return ModalBesides(nullptr) && IsViewable(Xid(ModalBesides(nullptr))); },
                  [&] {
                    QWidget *w = ModalBesides(nullptr);
                    box = Xid(w);
                    owner = TransientFor(box);
                    above = WaitFor([&] { return StackedAbove(box, main); }, 5000);
                    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(
                        vorlix::test::ArtifactDir() + "/windowstate_box_" + std::to_string(steps.done()) + ".png"));
                    static_cast<QDialog *>(w)->reject();
                  }}});
    k.show();
    EXPECT_EQ(1u, steps.done());
    EXPECT_EQ(Hex(main).toStdString(), Hex(owner).toStdString()) << "owned by the main window";
    EXPECT_TRUE(above) << "above the always-on-top main window";
  }

  // While Preferences runs, a box belongs to it and stands above it.
  WId prefs = 0, owner = 0;
  bool above = false;
  Steps steps({{[&] { return ModalBesides(nullptr) != nullptr; },
                [&] {
                  prefs = Xid(ModalBesides(nullptr));
                  fw::AfxMessageBox(QStringLiteral("From Preferences."));
                }},
               {[&] { return ModalBesides(fw::WidgetFromHandle(theApp.m_hSettingsDlg)) != nullptr; },
                [&] {
                  QWidget *w = ModalBesides(fw::WidgetFromHandle(theApp.m_hSettingsDlg));
                  WaitFor([&] { return IsViewable(Xid(w)); }, 5000);
                  owner = TransientFor(Xid(w));
                  above = WaitFor([&] { return StackedAbove(Xid(w), prefs) && StackedAbove(prefs, main); }, 5000);
                  static_cast<QDialog *>(w)->reject();
                }},
               {[&] { return !ModalBesides(fw::WidgetFromHandle(theApp.m_hSettingsDlg)); },
                [&] { static_cast<QDialog *>(fw::WidgetFromHandle(theApp.m_hSettingsDlg))->reject(); }}});
  EXPECT_TRUE(frame->ExecuteCommand(ID_PREFERENCES));
  EXPECT_EQ(3u, steps.done());
  EXPECT_EQ(Hex(prefs).toStdString(), Hex(owner).toStdString()) << "owned by Preferences";
  EXPECT_TRUE(above) << "box above Preferences above the main window";
}

TEST_F(WindowStateTest, TheShowHideHotkeyTakesPreferencesAlongAndBringsThemBackAboveTheWindow) {
  Open(true);
  QPointer<QWidget> prefs;
  WId prefsId = 0;
  bool hiddenTogether = false, backAbove = false, painted = false;
  WId ownerAfter = 0, mainAfter = 0;
  Steps steps({
      // F2: Preferences over the main window.
      {[&] { return (prefs = ModalBesides(nullptr)) && IsViewable(Xid(prefs)); },
       [&] {
         prefsId = Xid(prefs);
         frame->OnHotKey(HOTKEY_SHOW_HIDE);
       }},
      // The hotkey hid the window: the dialog went with it.
      {[&] { return !IsViewable(Xid(frame)) && !IsViewable(prefsId); },
       [&] {
         hiddenTogether = !frame->isVisible();
         frame->OnHotKey(HOTKEY_SHOW_HIDE);
       }},
      // Shown again: the dialog is back, owned by the window as it is now, above it.
      {[&] { return IsViewable(Xid(frame)) && prefs && IsViewable(Xid(prefs)); },
       [&] {
         mainAfter = Xid(frame);
         ownerAfter = TransientFor(Xid(prefs));
         backAbove = WaitFor([&] { return StackedAbove(Xid(prefs), mainAfter) && IsAbove(mainAfter); }, 5000);
         // What the user sees: the main window painted again under the dialog.
         painted = WaitFor([&] { return PaintedOnScreen(frame, prefs->frameGeometry()); }, 10000);
         QGuiApplication::primaryScreen()->grabWindow(0).save(
             QString::fromStdString(vorlix::test::ArtifactDir() + "/windowstate_prefs_back.png"));
         // F2 again raises the open dialog (and does not open a second one); then Cancel.
         frame->ExecuteCommand(ID_PREFERENCES);
         static_cast<QDialog *>(prefs.data())->reject();
       }},
  });
  EXPECT_TRUE(frame->ExecuteCommand(ID_PREFERENCES));  // returns when Preferences closes
  ASSERT_EQ(3u, steps.done());
  EXPECT_TRUE(hiddenTogether);
  EXPECT_EQ(Hex(mainAfter).toStdString(), Hex(ownerAfter).toStdString());
  EXPECT_TRUE(backAbove) << XProp(mainAfter, "_NET_WM_STATE").toStdString() << " stacking "
                        << RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString() << " prefs "
                        << Hex(Xid(prefs)).toStdString() << " main " << Hex(mainAfter).toStdString();
  EXPECT_TRUE(painted) << "the main window painted again under Preferences";
  EXPECT_EQ(nullptr, QApplication::activeModalWidget()) << "the main window takes input again";
  EXPECT_EQ(nullptr, theApp.m_hSettingsDlg);
}

}  // namespace

namespace {

// Hidden with the main window (Show/Hide hotkey) and shown again: a modal box or dialog comes
// back viewable, not iconic, owned by the window as it is now and above it; the window takes
// input again once it is answered. `open` opens the modal run (it returns when the run ends);
// `innermost` is the window the hotkey is pressed over (the run itself, or a box above it).
struct ModalKind {
  const char *what;
  std::function<void()> open;
  bool nested;  // a box above Preferences: Preferences and the box both go and come back
};

}  // namespace

TEST_F(WindowStateTest, ShowHideTakesEveryModalBoxAlongAndBringsItBackAboveTheWindow) {
  fw::SetMessageBoxHook({});
  Open(true);
  const ModalKind kinds[] = {
      {"message box", [] { fw::AfxMessageBox(QStringLiteral("You are using the latest version.")); }, false},
      {"About", [&] { frame->ExecuteCommand(ID_APP_ABOUT); }, false},
      {"box above Preferences", [&] { frame->ExecuteCommand(ID_PREFERENCES); }, true},
  };
  for (const ModalKind &k : kinds) {
    SCOPED_TRACE(k.what);
    QPointer<QWidget> box, prefs;
    bool hiddenTogether = false, back = false, notIconic = false, backAbove = false;
    WId ownerAfter = 0, expectedOwner = 0, mainAfter = 0;
    std::vector<Steps::Step> script;
    if (k.nested) {
      script.push_back({[&] { return (prefs = ModalBesides(nullptr)) && IsViewable(Xid(prefs)); },
                        [&] { fw::AfxMessageBox(QStringLiteral("From Preferences.")); }});
    }
    script.push_back({[&] { return (box = ModalBesides(prefs)) && IsViewable(Xid(box)); },
                      [&] { frame->OnHotKey(HOTKEY_SHOW_HIDE); }});
    script.push_back({[&] {
                        return !IsViewable(Xid(frame)) && box && !IsViewable(Xid(box)) && (!prefs || !IsViewable(Xid(prefs)));
                      },
                      [&] {
                        hiddenTogether = !frame->isVisible();
                        frame->OnHotKey(HOTKEY_SHOW_HIDE);
                      }});
    script.push_back({[&] { return IsViewable(Xid(frame)); },
                      [&] {
                        mainAfter = Xid(frame);
                        back = WaitFor([&] { return box && IsViewable(Xid(box)) && (!prefs || IsViewable(Xid(prefs))); }, 10000);
                        if (box) {
                          notIconic = !HasState(Xid(box), "_NET_WM_STATE_HIDDEN");
                          ownerAfter = TransientFor(Xid(box));
                          expectedOwner = prefs ? Xid(prefs) : mainAfter;
                          backAbove = WaitFor([&] {
                            return box && StackedAbove(Xid(box), mainAfter) && (!prefs || StackedAbove(Xid(prefs), mainAfter));
                          }, 5000);
                        }
                        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(
                            vorlix::test::ArtifactDir() + "/windowstate_showhide_" + std::string(k.what) + ".png"));
                        if (box) static_cast<QDialog *>(box.data())->reject();
                      }});
    if (k.nested) {
      script.push_back({[&] { return !box && prefs && prefs->isVisible(); },
                        [&] { static_cast<QDialog *>(prefs.data())->reject(); }});
    }
    Steps steps(std::move(script));
    k.open();
    EXPECT_EQ(k.nested ? 5u : 3u, steps.done());
    EXPECT_TRUE(hiddenTogether);
    EXPECT_TRUE(back) << "the box is viewable again";
    EXPECT_TRUE(notIconic) << "the box is not iconic";
    EXPECT_EQ(Hex(expectedOwner).toStdString(), Hex(ownerAfter).toStdString()) << "owned by the window it blocks";
    EXPECT_TRUE(backAbove) << "above the main window";
    EXPECT_EQ(nullptr, QApplication::activeModalWidget()) << "the main window takes input again";
    EXPECT_TRUE(SpinUntil([&] { return frame->isVisible() && !frame->isMinimized(); }, 5000));
  }
}

TEST_F(WindowStateTest, ABoxEndedWhileOutOfSightWithTheWindowEndsItsRun) {
  fw::SetMessageBoxHook({});
  Open(false);
  QPointer<QWidget> box;
  bool returned = false;
  Steps steps({{[&] { return (box = ModalBesides(nullptr)) && IsViewable(Xid(box)); },
                [&] { frame->OnHotKey(HOTKEY_SHOW_HIDE); }},
               // Hidden with the window, the program ends the box (as a closing owner does).
               {[&] { return !IsViewable(Xid(frame)) && box && !box->isVisible(); },
                [&] { static_cast<QDialog *>(box.data())->reject(); }}});
  QTimer::singleShot(0, [&] {
    fw::AfxMessageBox(QStringLiteral("Ended out of sight."));
    returned = true;
  });
  EXPECT_TRUE(SpinUntil([&] { return returned; }, 30000)) << "the run did not end";
  EXPECT_EQ(2u, steps.done());
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
  // Shown again, the window comes back alone and takes input.
  frame->OnHotKey(HOTKEY_SHOW_HIDE);
  EXPECT_TRUE(WaitFor([&] { return IsViewable(Xid(frame)); }, 10000));
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

namespace {

// What a dialog open for the main window shows of always on top: Preferences, or About.
struct AboveKind {
  const char *what;
  UINT command;
};

}  // namespace

TEST_F(WindowStateTest, DialogsDropAlwaysOnTopWithTheWindowAfterShowHide) {
  fw::SetMessageBoxHook({});
  // Always On Top switched on while the dialog is open (Preferences' Apply does it through the
  // options), the window hidden and shown (the dialog comes back above it, always on top now),
  // then switched off: the window and the dialog lose it together.
  const AboveKind kinds[] = {{"Preferences", ID_PREFERENCES}, {"About", ID_APP_ABOUT}};
  for (const AboveKind &k : kinds) {
    SCOPED_TRACE(k.what);
    Open(false);
    QPointer<QWidget> dlg;
    bool aboveWhileOn = false, mainOff = false, dialogOff = false;
    auto apply = [&](bool on) {
      if (on)
        theApp.m_nFlags |= OPT_TOPMOST;
      else
        theApp.m_nFlags &= ~OPT_TOPMOST;
      frame->ApplySettings(FALSE);
    };
    Steps steps({
        {[&] { return (dlg = ModalBesides(nullptr)) && IsViewable(Xid(dlg)); }, [&] { apply(true); }},
        {[&] { return IsAbove(Xid(frame)); }, [&] { frame->OnHotKey(HOTKEY_SHOW_HIDE); }},
        {[&] { return !IsViewable(Xid(frame)) && dlg && !IsViewable(Xid(dlg)); },
         [&] { frame->OnHotKey(HOTKEY_SHOW_HIDE); }},
        {[&] { return IsViewable(Xid(frame)) && dlg && IsViewable(Xid(dlg)); },
         [&] {
           aboveWhileOn = WaitFor([&] { return dlg && IsAbove(Xid(dlg)) && IsAbove(Xid(frame)); }, 5000);
           apply(false);
           mainOff = WaitFor([&] { return !IsAbove(Xid(frame)); }, 5000);
           dialogOff = WaitFor([&] { return dlg && !IsAbove(Xid(dlg)); }, 5000);
           QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(
               vorlix::test::ArtifactDir() + "/windowstate_above_off_" + std::string(k.what) + ".png"));
           if (dlg) static_cast<QDialog *>(dlg.data())->reject();
         }},
    });
    EXPECT_TRUE(frame->ExecuteCommand(k.command));  // returns when the dialog closes
    EXPECT_EQ(4u, steps.done());
    EXPECT_TRUE(aboveWhileOn) << "the dialog came back above the always-on-top window";
    EXPECT_TRUE(mainOff) << "the window lost always on top";
    EXPECT_TRUE(dialogOff) << "the dialog lost always on top with it: "
                           << (dlg ? XProp(Xid(dlg), "_NET_WM_STATE").toStdString() : std::string("gone"));
    vorlix::test::CloseMainFrame();
    frame = nullptr;
  }
}

namespace {

// How the program takes the main window away and brings it back: the Show/Hide hotkey twice, or a
// recording started and stopped (hidden into the tray meanwhile; stopped during its countdown).
struct AwayAndBack {
  const char *what;
  void (*away)(CMainFrame *);
  void (*back)(CMainFrame *);
};
const AwayAndBack kAwayAndBack[] = {
    {"Show/Hide", [](CMainFrame *f) { f->OnHotKey(HOTKEY_SHOW_HIDE); }, [](CMainFrame *f) { f->OnHotKey(HOTKEY_SHOW_HIDE); }},
    {"recording", [](CMainFrame *f) { f->OnRecordStop(); }, [](CMainFrame *f) { f->OnRecordStop(); }},
};
constexpr DWORD kRecordQuietly = OPT_TRAYICON | OPT_COUNTDOWN;
constexpr DWORD kRecordNoise = OPT_PLAYSOUND | OPT_WEBCAM | OPT_HIGHLIGHTAREA | OPT_FIRSTRECORDING | OPT_LIVEPREVIEW;

}  // namespace

TEST_F(WindowStateTest, PreferencesAskedForWhileTheWindowIsHiddenShowAloneAndComeBackAboveIt) {
  theApp.m_nFlags = (theApp.m_nFlags | kRecordQuietly) & ~kRecordNoise;
  Open(false);
  for (const AwayAndBack &way : kAwayAndBack) {
    SCOPED_TRACE(way.what);
    QPointer<QWidget> prefs;
    bool alone = false, backAbove = false, active = false;
    WId ownerAfter = 0, mainAfter = 0;
    Steps steps({
        {[&] { return (prefs = ModalBesides(nullptr)) && IsViewable(Xid(prefs)); }, [&] { way.away(frame); }},
        // Hidden with the window; then Preferences from the tray menu.
        {[&] { return !IsViewable(Xid(frame)) && prefs && !IsViewable(Xid(prefs)); },
         [&] { frame->OnCommandFromUI(ID_PREFERENCES); }},
        {[&] { return prefs && IsViewable(Xid(prefs)); },
         [&] {
           // Not owned by the hidden window (Qt names its client leader then).
           alone = !IsViewable(Xid(frame)) && TransientFor(Xid(prefs)) != Xid(frame);
           way.back(frame);
         }},
        {[&] { return IsViewable(Xid(frame)) && prefs && IsViewable(Xid(prefs)) && TransientFor(Xid(prefs)) == Xid(frame); },
         [&] {
           mainAfter = Xid(frame);
           ownerAfter = TransientFor(Xid(prefs));
           backAbove = WaitFor([&] { return StackedAbove(Xid(prefs), mainAfter); }, 5000);
           active = SpinUntil([&] { return QApplication::activeWindow() == prefs; }, 5000);
           QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(
               vorlix::test::ArtifactDir() + "/windowstate_prefs_from_tray_back_" + (way.what[0] == 'r' ? "recording" : "showhide") + ".png"));
           static_cast<QDialog *>(prefs.data())->reject();
         }},
    });
    EXPECT_TRUE(frame->ExecuteCommand(ID_PREFERENCES));
    EXPECT_EQ(4u, steps.done());
    EXPECT_TRUE(alone) << "shown alone while the window is hidden";
    EXPECT_EQ(Hex(mainAfter).toStdString(), Hex(ownerAfter).toStdString()) << "owned by the window again";
    EXPECT_TRUE(backAbove) << RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();
    EXPECT_TRUE(active) << "Preferences have the keyboard";
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
    EXPECT_FALSE(theApp.m_bRecording);
  }
}

TEST_F(WindowStateTest, ABoxThatOpenedWhileHiddenComesBackAboveAnOlderDialog) {
  fw::SetMessageBoxHook({});
  Open(false);
  QPointer<QWidget> about, box;
  bool order = false, active = false, owned = false;
  std::string seen;
  Steps steps({
      {[&] { return (about = ModalBesides(nullptr)) && IsViewable(Xid(about)); },
       [&] { frame->OnHotKey(HOTKEY_SHOW_HIDE); }},
      // Hidden with About open, a box opens (a recording that cannot start says why).
      {[&] { return !IsViewable(Xid(frame)) && about && !IsViewable(Xid(about)); },
       [&] { fw::AfxMessageBox(QStringLiteral("Opened while hidden.")); }},
      {[&] { return (box = ModalBesides(about)) && IsViewable(Xid(box)); },
       [&] { frame->OnHotKey(HOTKEY_SHOW_HIDE); }},
      {[&] { return IsViewable(Xid(frame)) && about && IsViewable(Xid(about)) && box && IsViewable(Xid(box)); },
       [&] {
         order = WaitFor([&] {
           return box && about && StackedAbove(Xid(box), Xid(about)) && StackedAbove(Xid(about), Xid(frame));
         }, 5000);
         active = SpinUntil([&] { return box && QApplication::activeWindow() == box; }, 5000);
         // Owned by About, as if it had opened above it: both owned by the window would each
         // block it, and the window manager would give the window's keyboard to either.
         owned = box && about && box->windowHandle()->transientParent() == about->windowHandle();
         seen = "stacking " + RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString() + " box " +
                Hex(Xid(box)).toStdString() + " about " + Hex(Xid(about)).toStdString() + " main " + Hex(Xid(frame)).toStdString() +
                " active " + (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
         QGuiApplication::primaryScreen()->grabWindow(0).save(
             QString::fromStdString(vorlix::test::ArtifactDir() + "/windowstate_newer_box_on_top.png"));
         static_cast<QDialog *>(box.data())->reject();
       }},
      {[&] { return !box && about && about->isVisible(); }, [&] { static_cast<QDialog *>(about.data())->reject(); }},
  });
  frame->ExecuteCommand(ID_APP_ABOUT);
  EXPECT_EQ(5u, steps.done());
  EXPECT_TRUE(order) << "box above About above the window: " << seen;
  EXPECT_TRUE(active) << "the box has the keyboard: " << seen;
  EXPECT_TRUE(owned) << "the box is About's";
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

// Qt's own box inside its file dialogs (the folder browser's "Directory not found", the open
// dialog's "File not found") blocks only the dialog's windows, goes and comes with Show/Hide, and
// the name chosen after it is the dialog's answer.
TEST_F(WindowStateTest, TheFileDialogsOwnBoxGoesAndComesWithTheWindow) {
  Open(false);
  const QString folder = QString::fromStdString(vorlix::test::ArtifactDir());
  const QString image = folder + QStringLiteral("/windowstate_watermark.png");
  {
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const struct {
    const char *what;
    QString wrong, right;
    std::function<QString()> run;
  } kinds[] = {
      {"folder browser", QStringLiteral("/nonexistent/xyz"), folder,
       [&] {
         fw::BROWSEINFO info;
         info.hwndOwner = frame;
         return fw::BrowseForFolder(info);
       }},
      {"open dialog", QStringLiteral("/nonexistent/xyz.png"), image,
       [&] {
         fw::FileDialog dlg(TRUE, QStringLiteral("png"), QString(), fw::OFN_FILEMUSTEXIST | fw::OFN_HIDEREADONLY,
                            QStringLiteral("PNG|*.png||"), frame);
         return dlg.DoModal() == platform::IDOK ? dlg.GetPathName() : QString();
       }},
  };
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.what);
    QPointer<QFileDialog> browser;
    QPointer<QWidget> box;
    bool othersAnswer = false, hiddenTogether = false, notIconic = false, above = false;
    WId boxOwner = 0, browserId = 0;
    auto type = [&](const QString &text) {
      auto *edit = browser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(edit, nullptr);
      edit->setText(text);
      static_cast<QDialog *>(browser.data())->accept();  // as Enter does: Qt checks the name and may open its box
    };
    Steps steps({
        {[&] {
           browser = qobject_cast<QFileDialog *>(ModalBesides(nullptr));
           return browser && IsViewable(Xid(browser));
         },
         [&] { type(k.wrong); }},
        {[&] { return (box = ModalBesides(browser)) && IsViewable(Xid(box)); },
         [&] {
           othersAnswer = AWindowBesidesTakesAClick();
           frame->OnHotKey(HOTKEY_SHOW_HIDE);
         }},
        {[&] { return !IsViewable(Xid(frame)) && !IsViewable(Xid(browser)) && box && !IsViewable(Xid(box)); },
         [&] {
           hiddenTogether = true;
           frame->OnHotKey(HOTKEY_SHOW_HIDE);
         }},
        {[&] { return IsViewable(Xid(frame)) && browser && IsViewable(Xid(browser)) && box && IsViewable(Xid(box)); },
         [&] {
           notIconic = !HasState(Xid(box), "_NET_WM_STATE_HIDDEN");
           boxOwner = TransientFor(Xid(box));
           browserId = Xid(browser);
           above = WaitFor([&] { return box && StackedAbove(Xid(box), Xid(browser)) && StackedAbove(Xid(browser), Xid(frame)); }, 5000);
           QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(
               vorlix::test::ArtifactDir() + "/windowstate_filedialog_box_back_" + std::string(k.what).substr(0, 4) + ".png"));
           static_cast<QDialog *>(box.data())->reject();
         }},
        {[&] { return !box && browser && browser->isVisible(); }, [&] { type(k.right); }},
    });
    const QString chosen = k.run();
    EXPECT_EQ(5u, steps.done());
    EXPECT_TRUE(othersAnswer) << "the box blocks a window that is not the dialog's";
    EXPECT_TRUE(hiddenTogether);
    EXPECT_TRUE(notIconic);
    EXPECT_EQ(Hex(browserId).toStdString(), Hex(boxOwner).toStdString()) << "owned by the dialog";
    EXPECT_TRUE(above) << RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();
    EXPECT_EQ(QFileInfo(k.right).absoluteFilePath(), QFileInfo(chosen).absoluteFilePath()) << "the name chosen after the box";
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
  }
}

// A floating Record pane is a window of its own: it makes way with the main window for a region
// selection (and so is never picked), goes into the tray with it, and comes back with it, not
// minimised, above it.
TEST_F(WindowStateTest, AFloatingRecordPaneGoesAndComesWithTheWindowAndStaysAboveIt) {
  theApp.m_nFlags = (theApp.m_nFlags | kRecordQuietly) & ~kRecordNoise;
  Open(false);
  fw::DockingPane *pane = frame->GetDockingPaneManager()->FindPane(ID_PANE_RECORD);
  ASSERT_NE(pane, nullptr);
  pane->setFloating(true);
  pane->move(frame->geometry().center() - QPoint(100, 100));
  pane->show();
  ASSERT_TRUE(WaitFor([&] { return IsViewable(Xid(pane)); }, 10000));
  frame->raise();
  frame->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return StackedAbove(Xid(frame), Xid(pane)) || StackedAbove(Xid(pane), Xid(frame)); }, 5000));

  const struct {
    const char *what;
    int selection;  // -1: taken away and back as kAwayAndBack[way] does; 0 Esc; 1 a fixed frame placed
    int way;
  } ways[] = {{"selection cancelled", 0, 0}, {"selection accepted", 1, 0}, {"tray", -1, 0}, {"recording", -1, 1}};
  for (const auto &w : ways) {
    SCOPED_TRACE(w.what);
    bool paneShownMeanwhile = true;
    if (w.selection < 0) {
      kAwayAndBack[w.way].away(frame);
      paneShownMeanwhile = !WaitFor([&] { return !IsViewable(Xid(frame)) && !IsViewable(Xid(pane)); }, 10000);
      kAwayAndBack[w.way].back(frame);
    } else {
      const bool accept = w.selection == 1;
      CSelectionWnd::SetShownHookForTest([&, accept](CSelectionWnd *s) {
        SpinUntil([s] { return s->isVisible() && s->HasKeyboardGrab(); }, 5000);
        paneShownMeanwhile = IsViewable(Xid(pane));
        vorlix::test::Xdotool(accept ? "mousemove 500 400 click 1" : "key Escape");
      });
      frame->SelectRegion(FALSE, accept ? 426 : 0, accept ? 240 : 0);
    }
    EXPECT_FALSE(paneShownMeanwhile) << "the pane stayed on the screen";
    EXPECT_TRUE(WaitFor([&] { return IsViewable(Xid(frame)) && IsViewable(Xid(pane)); }, 10000)) << "the pane is back";
    EXPECT_FALSE(HasState(Xid(pane), "_NET_WM_STATE_HIDDEN")) << "the pane is not minimised";
    EXPECT_TRUE(WaitFor([&] { return StackedAbove(Xid(pane), Xid(frame)); }, 5000))
        << "the pane is above the window: " << RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();
    EXPECT_FALSE(pane->IsClosed());
    EXPECT_FALSE(theApp.m_bRecording);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(
        vorlix::test::ArtifactDir() + "/windowstate_floating_pane_" + std::string(w.what) + ".png"));
  }
  // View > Record Pane off and on: the pane comes back above the window, which stays where it is.
  frame->ExecuteCommand(33008);
  ASSERT_TRUE(WaitFor([&] { return !IsViewable(Xid(pane)); }, 10000));
  frame->ExecuteCommand(33008);
  EXPECT_TRUE(WaitFor([&] { return IsViewable(Xid(pane)) && StackedAbove(Xid(pane), Xid(frame)); }, 10000));
  EXPECT_TRUE(IsViewable(Xid(frame)) && !HasState(Xid(frame), "_NET_WM_STATE_HIDDEN")) << "the window went away";
  pane->setFloating(false);
}
