// Common dialogs: the colour dialog with the caller's custom colours and without Qt's own saved
// ones, the file dialogs with converted filters, 1-based filter index, default extension and
// initial file, the folder browser driven by its callback, and the font dialog ended by keys
// pressed on the X server and by its close box.
#include "platform/base/messaging.h"
#include "platform/framework/colordialog.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/fontdialog.h"
#include "platform/framework/syscolors.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "util/windowhelpers.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using platform::IDCANCEL;
using platform::IDOK;
using vorlix::test::SpinUntil;

class CommonDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
  void TearDown() override {
    fw::SetColorDialogHook(nullptr);
    fw::SetFileDialogHook(nullptr);
    fw::SetFolderBrowserHook(nullptr);
  }
  // Runs `act` on the modal dialog of type T once it shows.
  template <class T>
  void WhenShown(std::function<void(T *)> act) {
    QTimer::singleShot(0, [act] {
      T *dlg = nullptr;
      SpinUntil([&] { return (dlg = qobject_cast<T *>(QApplication::activeModalWidget())) && dlg->isVisible(); }, 10000);
      act(dlg);
    });
  }
};

TEST_F(CommonDialogs, TheColourDialogUsesTheCallersCustomColoursAndLeavesQtsSavedOnesAlone) {
  // Another Qt program's saved custom colours.
  const QString conf = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("QtProject.conf");
  {
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Qt]\ncustomColors\\0=4294901760\ncustomColors\\1=4278255360\ncustomColors\\3=4278190335\n");
  }
  QFile::setPermissions(conf, QFile::ReadOwner | QFile::WriteOwner);
  QFile read(conf);
  ASSERT_TRUE(read.open(QIODevice::ReadOnly));
  const QByteArray before = read.readAll();
  read.close();
  const QDateTime modified = QFileInfo(conf).lastModified();

  COLORREF custom[16];
  for (int i = 0; i < 16; ++i) custom[i] = RGB(BYTE(i * 10), 0x80, 0xFF);
  fw::ColorDialog dlg(RGB(0x11, 0x22, 0x33), fw::CC_RGBINIT | fw::CC_FULLOPEN, nullptr, custom);
  QColor shownColor, shownCustom0, shownCustom3;
  WhenShown<QColorDialog>([&](QColorDialog *d) {
    if (!d) return;
    shownColor = d->currentColor();
    shownCustom0 = QColorDialog::customColor(0);
    shownCustom3 = QColorDialog::customColor(3);
    QColorDialog::setCustomColor(3, QColor(0xAB, 0xCD, 0xEF));  // the user adds a custom colour
    d->setCurrentColor(QColor(0x44, 0x55, 0x66));
    d->accept();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(shownColor, QColor(0x11, 0x22, 0x33));
  EXPECT_EQ(shownCustom0, QColor(0, 0x80, 0xFF));  // ours, not the saved red
  EXPECT_EQ(shownCustom3, QColor(30, 0x80, 0xFF));
  EXPECT_EQ(dlg.GetColor(), RGB(0x44, 0x55, 0x66));
  EXPECT_EQ(custom[3], RGB(0xAB, 0xCD, 0xEF));  // copied back
  EXPECT_EQ(custom[4], RGB(40, 0x80, 0xFF));

  // Qt's file is exactly as it was, and Qt's settings point at it again afterwards.
  ASSERT_TRUE(read.open(QIODevice::ReadOnly));
  EXPECT_EQ(read.readAll(), before);
  read.close();
  EXPECT_EQ(QFileInfo(conf).lastModified(), modified);
  EXPECT_EQ(QSettings(QSettings::UserScope, "QtProject").fileName(), conf);

  // Cancelling keeps the colour, yet custom colours edited meanwhile stay edited.
  fw::SetColorDialogHook([](QColorDialog &d) {
    QColorDialog::setCustomColor(0, QColor(1, 2, 3));
    d.setCurrentColor(Qt::green);
    return IDCANCEL;
  });
  fw::ColorDialog again(RGB(9, 9, 9), fw::CC_RGBINIT | fw::CC_FULLOPEN, nullptr, custom);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_EQ(again.GetColor(), RGB(9, 9, 9));
  EXPECT_EQ(custom[0], RGB(1, 2, 3));
  EXPECT_EQ(custom[3], RGB(0xAB, 0xCD, 0xEF));
  ASSERT_TRUE(read.open(QIODevice::ReadOnly));
  EXPECT_EQ(read.readAll(), before);
}

class SaveDialog : public fw::FileDialog {
 public:
  SaveDialog() : fw::FileDialog(FALSE, "mp4", "Recording.mp4", 0x88006, "MP4|*.mp4||") {}
  QString folderSeen;
  int refuse = 0;

 protected:
  BOOL OnFileNameOK() override {
    folderSeen = GetFolderPath();
    return refuse-- > 0;
  }
};

TEST_F(CommonDialogs, FileDialogsOfferTheConvertedFiltersAndAnswerWithIndexSuffixAndFolder) {
  QTemporaryDir dir;
  QFile(dir.filePath("exists")).open(QIODevice::WriteOnly);

  // Open: filter 6 shown first; the user switches to filter 2 and picks a file.
  fw::FileDialog open(TRUE, "png", dir.filePath("logo.png"), 0x81004,
                      "BMP|*.bmp|JPEG|*.jpg|PNG|*.png|GIF|*.gif|TIFF|*.tif|All Supported Formats|*.bmp;*.jpg|All Files|*.*||");
  open.m_ofn.nFilterIndex = 6;
  QStringList offered;
  QString firstFilter, folder, name;
  fw::SetFileDialogHook([&](fw::FileDialog &, QFileDialog &qt) {
    offered = qt.nameFilters();
    firstFilter = qt.selectedNameFilter();
    folder = qt.directory().absolutePath();
    name = qt.selectedFiles().value(0);
    qt.selectNameFilter(qt.nameFilters()[1]);
    return dir.filePath("exists");  // an existing file without extension opens as it is
  });
  EXPECT_EQ(open.DoModal(), IDOK);
  EXPECT_EQ(offered.size(), 7);
  EXPECT_EQ(firstFilter, "All Supported Formats (*.bmp *.BMP *.jpg *.JPG)");
  EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
  EXPECT_TRUE(name.endsWith("/logo.png")) << name.toStdString();
  EXPECT_EQ(open.m_ofn.nFilterIndex, 2u);
  EXPECT_EQ(open.GetPathName(), dir.filePath("exists"));

  // Save: a name typed without extension gets "mp4"; the derived dialog reads the folder; it may
  // refuse a name, and the user is asked again.
  SaveDialog save;
  save.m_ofn.lpstrInitialDir = dir.path();
  save.refuse = 1;
  int asked = 0;
  fw::SetFileDialogHook([&](fw::FileDialog &, QFileDialog &qt) {
    ++asked;
    EXPECT_EQ(qt.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(qt.defaultSuffix(), "mp4");
    return dir.filePath(asked == 1 ? "first" : "second");
  });
  EXPECT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(save.GetPathName(), dir.filePath("second.mp4"));
  EXPECT_EQ(save.GetFileName(), "second.mp4");
  EXPECT_EQ(save.folderSeen, QDir(dir.path()).absolutePath());
  EXPECT_EQ(save.m_ofn.nFilterIndex, 1u);

  // Cancel leaves the name as it was.
  fw::SetFileDialogHook([](fw::FileDialog &, QFileDialog &) { return QString(); });
  SaveDialog cancelled;
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(cancelled.GetPathName(), "Recording.mp4");
}

TEST_F(CommonDialogs, TheRealSaveDialogAddsTheDefaultExtension) {
  QTemporaryDir dir;
  fw::FileDialog save(FALSE, "mp4", "clip", 0x88006, "MP4|*.mp4||");
  save.m_ofn.lpstrInitialDir = dir.path();
  QStringList filters;
  WhenShown<QFileDialog>([&](QFileDialog *d) {
    if (!d) return;
    filters = d->nameFilters();
    d->selectFile("clip");
    static_cast<QDialog *>(d)->accept();  // as the Save button does
  });
  EXPECT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(filters, QStringList{"MP4 (*.mp4 *.MP4)"});
  EXPECT_EQ(save.GetPathName(), QDir(dir.path()).absoluteFilePath("clip.mp4"));
}

TEST_F(CommonDialogs, DialogsWhoseOwnerGoesAwayEndAsCancelled) {
  auto *owner = new QWidget;
  owner->show();
  WhenShown<QFileDialog>([&](QFileDialog *d) {
    if (d) delete owner;  // the owner is destroyed while its dialog runs
  });
  fw::FileDialog open(TRUE, "mp4", QString(), 0x81004, "MP4|*.mp4||", owner);
  EXPECT_EQ(open.DoModal(), IDCANCEL);

  auto *owner2 = new QWidget;
  owner2->show();
  WhenShown<QColorDialog>([&](QColorDialog *d) {
    if (d) delete owner2;
  });
  COLORREF custom[16] = {};
  fw::ColorDialog colour(RGB(1, 2, 3), fw::CC_RGBINIT | fw::CC_FULLOPEN, owner2, custom);
  EXPECT_EQ(colour.DoModal(), IDCANCEL);
  EXPECT_EQ(colour.GetColor(), RGB(1, 2, 3));
}

TEST_F(CommonDialogs, TheFolderBrowserStartsWhereItsCallbackSaysAndReportsTheSelection) {
  QTemporaryDir start, picked;
  const QString startPath = QDir(start.path()).absolutePath();
  fw::BROWSEINFO bi;
  bi.lpszTitle = "Select the default directory.";
  bi.ulFlags = fw::BIF_RETURNONLYFSDIRS | fw::BIF_STATUSTEXT | fw::BIF_NEWDIALOGSTYLE;
  bi.lpfn = &BrowseFolderCallback;
  bi.lParam = reinterpret_cast<LPARAM>(&startPath);
  QString openedAt, title;
  fw::SetFolderBrowserHook([&](QFileDialog &browser) {
    openedAt = browser.directory().absolutePath();
    title = browser.windowTitle();
    return picked.path();
  });
  EXPECT_EQ(fw::BrowseForFolder(bi), picked.path());
  EXPECT_EQ(openedAt, startPath);
  EXPECT_EQ(title, "Select the default directory.");
  fw::SetFolderBrowserHook([&](QFileDialog &) { return QString(); });
  EXPECT_EQ(fw::BrowseForFolder(bi), QString());
}

// The font dialog as a user ends it: a key pressed on the X server with the focus in the chooser
// (its font list or Size field) or in the colour row, or the close box. Meanwhile the user typed
// 20 into Size and took Red in the row. Escape and the close box end the whole dialog as Cancel
// does, the font and colour staying as they opened; Enter and Return are OK and take the choice.
// Either way no window of the dialog is left on the screen. Before, Escape in the chooser hid the
// chooser alone, and so did Enter in its font list (which the chooser answers with its own
// accept); Return in its Size field did nothing.
TEST_F(CommonDialogs, TheFontDialogEndsWholeOnEscapeEnterReturnAndItsCloseBox) {
  enum class Focus { FontList, SizeField, ColorRow };
  const struct {
    const char *what;
    Focus focus;
    const char *key;  // null: the close box
    int result;
  } cases[] = {
      {"Escape in the font list", Focus::FontList, "Escape", IDCANCEL},
      {"Escape in the Size field", Focus::SizeField, "Escape", IDCANCEL},
      {"Return in the Size field", Focus::SizeField, "Return", IDOK},
      {"keypad Enter in the font list", Focus::FontList, "KP_Enter", IDOK},
      {"Return in the colour row", Focus::ColorRow, "Return", IDOK},
      {"the close box", Focus::FontList, nullptr, IDCANCEL},
  };
  const qint64 pid = QCoreApplication::applicationPid();
  const COLORREF navy = RGB(0, 0, 128), red = RGB(255, 0, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fw::LOGFONT lf;
    lf.lfHeight = -16;  // 12 pt at 96 dpi
    lf.lfWeight = fw::FW_NORMAL;
    lf.lfFaceName = QStringLiteral("DejaVu Sans");
    fw::FontDialog dlg(&lf, fw::CF_SCREENFONTS | fw::CF_EFFECTS, nullptr, navy, 96);
    bool acted = false, gone = false, chooserShown = false;
    WhenShown<QDialog>([&](QDialog *d) {
      if (!d) return;
      auto *fonts = d->findChild<QFontDialog *>();
      auto *colors = d->findChild<QComboBox *>(QStringLiteral("fontColor"));
      QLineEdit *size = nullptr;
      if (fonts)
        for (QLineEdit *e : fonts->findChildren<QLineEdit *>())
          if (e->text() == QLatin1String("12")) size = e;
      QListView *families = nullptr;
      if (fonts)
        for (QListView *v : fonts->findChildren<QListView *>())
          if (v->currentIndex().data().toString() == QLatin1String("DejaVu Sans")) families = v;
      const QString id = vorlix::test::WaitForWindowOf(pid, "^Font$", 10000);
      if (!fonts || !colors || !size || !families || id.isEmpty()) {
        ADD_FAILURE() << "chooser " << fonts << " colour row " << colors << " Size " << size << " font list "
                      << families << " window '" << id.toStdString() << "'";
        d->reject();
        return;
      }
      // The user's choice, which only OK may take.
      size->setFocus();
      size->selectAll();
      QTest::keyClicks(size, QStringLiteral("20"));
      colors->setCurrentIndex(colors->findText(QStringLiteral("Red")));
      QWidget *focus = c.focus == Focus::FontList ? static_cast<QWidget *>(families)
                       : c.focus == Focus::SizeField ? static_cast<QWidget *>(size)
                                                     : colors;
      focus->setFocus();
      vorlix::test::Xdotool("windowactivate --sync " + id.toStdString());
      if (!SpinUntil([&] { return d->isActiveWindow() && QApplication::focusWidget() == focus; }, 10000)) {
        ADD_FAILURE() << "the dialog did not take the keyboard";
        d->reject();
        return;
      }
      acted = c.key ? vorlix::test::Xdotool(std::string("key ") + c.key)
                    : (vorlix::test::SendDeleteWindow(id.toUInt()), true);
      gone = vorlix::test::WaitFor([&] { return vorlix::test::WindowsOf(pid, "^Font$").isEmpty(); }, 10000);
      if (!gone) {
        chooserShown = fonts->isVisible();
        d->reject();  // ends the run the key left going
      }
    });
    const int result = dlg.DoModal();
    EXPECT_TRUE(acted);
    EXPECT_TRUE(gone) << "the dialog stayed on the screen, its chooser " << (chooserShown ? "shown" : "hidden");
    EXPECT_TRUE(vorlix::test::WindowsOf(pid, "^Font$").isEmpty());
    if (!gone) continue;  // the answer the test itself gave says nothing
    EXPECT_EQ(result, c.result);
    if (c.result == IDOK) {
      EXPECT_EQ(dlg.GetSize(), 200);
      EXPECT_EQ(dlg.GetColor(), red);
    } else {
      EXPECT_EQ(dlg.GetSize(), 120);
      EXPECT_EQ(dlg.GetColor(), navy);
    }
    EXPECT_EQ(dlg.GetFaceName().toStdString(), "DejaVu Sans");
  }
}

}  // namespace
