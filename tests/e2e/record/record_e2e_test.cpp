// Recording from everywhere, as a user does it, with the real program on the test display:
// a second instance's -record starts the countdown ("3", "2", "1", "GO" on the on-screen display),
// the recording starts, the global hotkey Win+F12 stops it, and the new MP4 is the open document;
// -exit from a second instance during a recording closes the program and leaves a playable file.
#include "app/options.h"
#include "platform/registry/registry.h"
#include "support/ffprobe.h"
#include "support/testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace reg = platform::registry;

namespace {

constexpr int kRecX = 100, kRecY = 120, kRecW = 640, kRecH = 360;

// Not SpinUntil: each look runs external tools (xdotool, the file system), so it looks every
// 40 ms at most and takes the first yes as the answer instead of asking a second time.
bool WaitFor(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
  return true;
}

QString RunTool(const QString &program, const QStringList &args, int timeoutMs = 20000) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A mapped window of the program by its name (root children and one level below: the window
// manager's frames), with its root geometry.
struct Found {
  xcb_window_t id = 0;
  QRect rect;
};

class XQuery {
 public:
  XQuery() {
    c_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XQuery() { xcb_disconnect(c_); }

  std::optional<Found> FindViewable(const QByteArray &name) { return Search(root_, name, 0); }

 private:
  std::optional<Found> Search(xcb_window_t parent, const QByteArray &name, int depth) {
    auto *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
    if (!tree) return std::nullopt;
    std::vector<xcb_window_t> kids(xcb_query_tree_children(tree),
                                   xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    free(tree);
    for (xcb_window_t w : kids) {
      auto *attr = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
      const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attr);
      if (!viewable) continue;
      auto *prop = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
      QByteArray title;
      if (prop) title = QByteArray(static_cast<const char *>(xcb_get_property_value(prop)),
                                   xcb_get_property_value_length(prop));
      free(prop);
      if (title == name) {
        auto *geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        auto *tr = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        Found f{w, QRect()};
        if (geo && tr) f.rect = QRect(tr->dst_x, tr->dst_y, geo->width, geo->height);
        free(geo);
        free(tr);
        return f;
      }
      if (depth < 2)
        if (auto f = Search(w, name, depth + 1)) return f;
    }
    return std::nullopt;
  }
  xcb_connection_t *c_;
  xcb_window_t root_;
};

class RecordE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    outDir_ = QString::fromStdString(vorlix::test::TestHome()) + "/recordings";
    QDir().mkpath(outDir_);
    QDir(outDir_).removeRecursively();
    QDir().mkpath(outDir_);
  }
  void TearDown() override {
    if (app_.state() != QProcess::NotRunning) {
      RunTool(VORLIX_EXE, {"-exit"});
      if (!app_.waitForFinished(20000)) app_.kill();
      app_.waitForFinished();
    }
  }

  void WriteOptions(bool countdown) {
    reg::Key key;
    ASSERT_EQ(0, reg::Key::Create(reg::kOptionsKey, &key));
    DWORD flags = 0x4033035C;
    flags &= ~(OPT_CHECKUPDATES | OPT_AUTOSTART);
    flags |= OPT_TRAYICON | OPT_HOTKEYS | OPT_HIGHLIGHTAREA | OPT_PLAYSOUND;
    flags &= ~(OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_LIVEPREVIEW);
    if (countdown)
      flags |= OPT_COUNTDOWN;
    else
      flags &= ~OPT_COUNTDOWN;
    key.SetDword("Flags", flags);
    key.SetDword("TimerOSD", 3);
    key.SetDword("RecWidth", kRecW);
    key.SetDword("RecHeight", kRecH);
    key.SetDword("RecPosX", kRecX);
    key.SetDword("RecPosY", kRecY);
    key.SetDword("RecFPS", 30);
    key.SetDword("DPI", (96u << 16) | 96u);  // stored rectangles count at the DPI they were taken at
    key.SetString("AutoDir", outDir_);
    key.SetDword("RecordHK", 0x087B);
    ASSERT_EQ(0, key.Close());
  }

  void StartProgram() {
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return x_.FindViewable("Vorlix").has_value(); }, 30000))
        << "the main window did not appear";
  }

  QStringList Recordings() {
    return QDir(outDir_).entryList({"*.mp4"}, QDir::Files, QDir::Name);
  }

  QProcess app_;
  XQuery x_;
  QString outDir_;
};

TEST_F(RecordE2E, CountdownRecordHotkeyStopAndTheFileBecomesTheDocument) {
  WriteOptions(true);
  StartProgram();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));

  // Watch the on-screen display while it is up, sampling what it shows. Each picture counts once
  // (repaints in between may add a few more); "3", "2" and "1" have the same width (digits),
  // "GO" is wider.
  struct Shot {
    QByteArray hash;
    QImage image;
    int width;
  };
  std::vector<Shot> shots;  // distinct pictures in the order first seen
  QElapsedTimer t;
  t.start();
  bool seen = false;
  while (t.elapsed() < 15000) {
    const auto osd = x_.FindViewable("OSD");
    if (!osd) {
      if (seen) break;  // it has gone after "GO"
      QThread::msleep(10);
      continue;
    }
    seen = true;
    const QImage img = QGuiApplication::primaryScreen()
                           ->grabWindow(0, osd->rect.x(), osd->rect.y(), osd->rect.width(), osd->rect.height())
                           .toImage();
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char *>(img.constBits()), int(img.sizeInBytes())),
        QCryptographicHash::Md5);
    bool known = false;
    for (const Shot &s : shots) known |= s.hash == hash;
    if (!known) shots.push_back({hash, img, osd->rect.width()});
    QThread::msleep(30);
  }
  ASSERT_TRUE(seen) << "no countdown was shown";
  ASSERT_FALSE(shots.empty());
  int goWidth = 0;
  for (const Shot &s : shots) goWidth = std::max(goWidth, s.width);
  std::vector<const Shot *> digits, go;
  for (const Shot &s : shots) (s.width < goWidth ? digits : go).push_back(&s);
  EXPECT_GE(digits.size(), 3u) << "expected 3, 2 and 1";
  ASSERT_GE(go.size(), 1u) << "expected GO";
  for (const Shot *d : digits) EXPECT_EQ(digits.front()->width, d->width);
  const QString dir = QString::fromStdString(vorlix::test::ArtifactDir());
  const char *names[] = {"3", "2", "1"};
  for (std::size_t i = 0; i < 3 && i < digits.size(); ++i)
    digits[i]->image.save(dir + "/e2e_countdown_" + names[i] + ".png");
  go.back()->image.save(dir + "/e2e_countdown_GO.png");

  // The recording starts half a second after the display: a new MP4 in the output folder.
  ASSERT_TRUE(WaitFor([&] { return Recordings().size() == 1; }, 20000));
  const QString file = outDir_ + "/" + Recordings().front();
  // Record for a while, then stop with the global hotkey.
  ASSERT_TRUE(WaitFor([&] { return QFileInfo(file).size() > 0; }, 20000));
  QThread::msleep(1500);  // a recording of some length: real time is what is recorded
  ASSERT_EQ("", RunTool("xdotool", {"key", "super+F12"}));

  // The finished file is the open document: its name in the main window's title.
  const QString base = QFileInfo(file).fileName();
  ASSERT_TRUE(WaitFor(
      [&] {
        const QString title = RunTool("xdotool", {"search", "--pid", QString::number(app_.processId()),
                                              "--name", QRegularExpression::escape(base)});
        return !title.isEmpty();
      },
      30000))
      << "the recording was not opened as the document";

  auto probe = vorlix::test::Probe(file.toStdString());
  ASSERT_TRUE(probe);
  ASSERT_FALSE(probe->streams.empty());
  const auto &v = probe->streams.front();
  EXPECT_EQ("h264", v.codecName);
  EXPECT_EQ("Main", v.profile);
  EXPECT_EQ(kRecW, v.width);
  EXPECT_EQ(kRecH, v.height);
  EXPECT_GT(v.frames, 10);

  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-exit"}));
  EXPECT_TRUE(app_.waitForFinished(20000));
}

TEST_F(RecordE2E, ExitDuringARecordingLeavesAPlayableFile) {
  WriteOptions(false);
  StartProgram();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  ASSERT_TRUE(WaitFor([&] { return Recordings().size() == 1; }, 20000));
  const QString file = outDir_ + "/" + Recordings().front();
  ASSERT_TRUE(WaitFor([&] { return QFileInfo(file).size() > 0; }, 20000));
  QThread::msleep(1500);
  RunTool(VORLIX_EXE, {"-exit"});
  ASSERT_TRUE(app_.waitForFinished(30000)) << "the program did not end";
  EXPECT_EQ(QProcess::NormalExit, app_.exitStatus());
  auto probe = vorlix::test::Probe(file.toStdString());
  ASSERT_TRUE(probe) << "the file is not playable";
  ASSERT_FALSE(probe->streams.empty());
  EXPECT_EQ("h264", probe->streams.front().codecName);
  EXPECT_EQ(kRecW, probe->streams.front().width);
  EXPECT_GT(probe->streams.front().frames, 10);
}

}  // namespace
