// The Save As dialog on the test display, driven as a user would through the real (non-native)
// file dialog: Cancel, saving into another folder, and an existing file's overwrite question.
#include "document/savedialog.h"

#include "platform/base/messaging.h"

#include "support/eventloop.h"
#include "support/testenv.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `step` on the dialog once it is up (from inside its modal loop).
void WhenDialogShows(const std::function<void(QFileDialog *)> &step) {
  auto *timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    step(dlg);
  });
  timer->start(20);
}

void TypeNameAndSave(QFileDialog *dlg, const QString &name) {
  auto *edit = dlg->findChild<QLineEdit *>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
  auto *box = dlg->findChild<QDialogButtonBox *>("buttonBox");
  ASSERT_NE(box, nullptr);
  box->button(QDialogButtonBox::Save)->click();
}

class SaveDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    static int n = 0;
    dir = QString::fromStdString(vorlix::test::TestHome()) + QStringLiteral("/dlg%1").arg(++n);
    QDir().mkpath(dir + "/other");
  }
  QString dir;
};

TEST_F(SaveDialogTest, OffersOneMp4TypeAndCancelChoosesNothing) {
  CSaveDialog dlg(dir + "/clip.mp4");
  dlg.m_ofn.lpstrInitialDir = dir;
  QStringList filters;
  WhenDialogShows([&](QFileDialog *d) {
    filters = d->nameFilters();
    d->reject();
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
  EXPECT_EQ(filters, QStringList{"MP4 (*.mp4 *.MP4)"});
  EXPECT_EQ(dlg.m_strFolder, dir) << "the initial folder until a name is accepted";
}

TEST_F(SaveDialogTest, ReportsTheFolderTheUserSavedInto) {
  // Navigating to the folder, or staying and typing the whole path into another folder: either
  // way the folder of the accepted file is the one the next Save As opens in.
  const struct {
    bool navigate;
    QString typed;
  } cases[] = {{true, "copy"}, {false, dir + "/other/copy"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    CSaveDialog dlg(dir + "/clip.mp4");
    dlg.m_ofn.lpstrInitialDir = dir;
    WhenDialogShows([&](QFileDialog *d) {
      if (c.navigate) d->setDirectory(dir + "/other");
      TypeNameAndSave(d, c.typed);
    });
    ASSERT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.GetPathName(), dir + "/other/copy.mp4") << "the default extension";
    EXPECT_EQ(dlg.m_strFolder, dir + "/other");
  }
}

TEST_F(SaveDialogTest, AnExistingFileIsReplacedOnlyAfterYes) {
  const QString existing = dir + "/taken.mp4";
  QFile f(existing);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    CSaveDialog dlg(dir + "/clip.mp4");
    dlg.m_ofn.lpstrInitialDir = dir;
    bool asked = false;
    WhenDialogShows([&](QFileDialog *d) {
      // The question comes up modally inside the click; answer it from a timer.
      auto *t = new QTimer;
      QObject::connect(t, &QTimer::timeout, [&, t] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        t->stop();
        t->deleteLater();
        asked = true;
        box->button(answer)->click();
        if (answer == QMessageBox::No) QTimer::singleShot(50, d, &QFileDialog::reject);
      });
      t->start(20);
      TypeNameAndSave(d, "taken.mp4");
    });
    const int result = dlg.DoModal();
    EXPECT_TRUE(asked);
    EXPECT_EQ(result, answer == QMessageBox::Yes ? platform::IDOK : platform::IDCANCEL);
  }
}

TEST_F(SaveDialogTest, ARefusedReadOnlyFileIsNeverAccepted) {
  const QString ro = dir + "/locked.mp4";
  QFile f(ro);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  QFile::setPermissions(ro, QFile::ReadOwner | QFile::ReadGroup);
  CSaveDialog dlg(dir + "/clip.mp4");
  QStringList offered{ro, dir + "/other/free.mp4"};
  int asked = 0;
  fw::SetFileDialogHook([&](fw::FileDialog &, QFileDialog &) { return offered.value(asked++); });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  fw::SetFileDialogHook({});
  EXPECT_EQ(asked, 2) << "the read-only file sent the user back to the dialog";
  EXPECT_EQ(dlg.GetPathName(), dir + "/other/free.mp4");
  EXPECT_EQ(dlg.m_strFolder, dir + "/other");
}

// At its default size the dialog shows a recording's size, type and date whole, in its detail
// view, and the name column keeps room for a usual name.
TEST_F(SaveDialogTest, ShowsEveryColumnWholeAtItsDefaultSize) {
  QFile f(dir + "/Vorlix 2026-12-13 19-00-37.mp4");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(108 * 1024 + 500, 'x'));
  f.close();
  CSaveDialog dlg(dir + "/clip.mp4");
  dlg.m_ofn.lpstrInitialDir = dir;
  std::vector<std::pair<int, int>> widths;  // per column: shown, needed
  int nameWidth = 0, nameNeeded = 0;
  WhenDialogShows([&](QFileDialog *d) {
    d->setViewMode(QFileDialog::Detail);
    auto *tree = d->findChild<QTreeView *>("treeView");
    ASSERT_NE(tree, nullptr);
    // Once the folder's row is listed and laid out.
    const bool listed = vorlix::test::SpinUntil([&] {
      const QModelIndex root = tree->rootIndex();
      return tree->model() && tree->model()->rowCount(root) > 0 && tree->isVisible();
    }, 10000);
    EXPECT_TRUE(listed);
    vorlix::test::SpinUntil([] { return false; }, 300);  // the header's deferred resize
    for (int c = 1; c <= 3; ++c) widths.push_back({tree->header()->sectionSize(c), static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(c)});
    nameWidth = tree->header()->sectionSize(0);
    nameNeeded = tree->fontMetrics().horizontalAdvance(QStringLiteral("Vorlix 2026-12-13 19-00-37.mp4"));
    d->grab().save(QString::fromStdString(vorlix::test::ArtifactDir() + "/save_dialog_default_size.png"));
    d->reject();
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
  ASSERT_EQ(widths.size(), 3u);
  const char *names[] = {"Size", "Type", "Date Modified"};
  for (int i = 0; i < 3; ++i)
    EXPECT_GE(widths[i].first, widths[i].second) << names[i] << " is cut";
  EXPECT_GE(nameWidth, nameNeeded) << "the name column leaves a usual recording name cut";
}

}  // namespace
