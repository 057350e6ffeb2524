// The Timeline pane's volume slider and Mute/Unmute button against the sound the program plays, in
// each style: after every mute or volume command (Playback > Volume and Mute by the keyboard, the
// speaker button, the slider dragged to either end, pactl from outside) the slider is drawn where
// the sound's level is (at its left end while muted) and the button shows Unmute while muted, Mute
// otherwise, without the pointer leaving the place the command left it (on the speaker button for
// the keyboard, the button and pactl). The level is read from the sound server (the sink input of
// the program's process), the slider and the button from the screen's pixels.
#include "app/options.h"
#include "document/panetimeline.h"
#include "platform/framework/dpi.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using vorlix::test::GrabScreen;
using vorlix::test::RunTool;
using vorlix::test::WaitFor;

// The sound of the program's playback stream as the server plays it.
struct Sound {
  int percent = 0;  // the loudest channel, 100 = full volume
  bool muted = false;
  QString index;    // the sink input
};

std::optional<Sound> SoundOf(qint64 pid) {
  const QJsonArray inputs =
      QJsonDocument::fromJson(RunTool("pactl", {"--format=json", "list", "sink-inputs"}).toUtf8()).array();
  for (const QJsonValue &v : inputs) {
    const QJsonObject input = v.toObject();
    if (input["properties"].toObject()["application.process.id"].toString() != QString::number(pid)) continue;
    int loudest = 0;
    const QJsonObject volume = input["volume"].toObject();
    for (const QJsonValue &channel : volume) loudest = std::max(loudest, channel.toObject()["value"].toInt());
    return Sound{int(std::lround(loudest * 100.0 / 65536.0)), input["mute"].toBool(),
                 QString::number(input["index"].toInt())};
  }
  return std::nullopt;
}

std::string Describe(const std::optional<Sound> &s) {
  if (!s) return "no stream";
  return std::to_string(s->percent) + "%" + (s->muted ? " muted" : "");
}

int Distance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The slider and the speaker button as drawn, learnt from two pictures of the screen taken with
// the pointer elsewhere: at full volume (the handle at the slider's right end, the button showing
// Mute) and muted (the handle at the left end, Unmute). Between the two the slider differs along
// its whole groove (the filled part), the one long row of changed pixels in the pane; the handle
// alone differs in the rows above the groove, where the rest is the toolbar's background; and the
// button, just left of the slider, differs where its two pictures do.
class DrawnVolume {
 public:
  enum class Button { Mute, Unmute, Unclear };

  // `area`: where the pane is (root coordinates). False, with the reason, when the pictures show no
  // slider that went from one end to the other.
  bool Learn(const QImage &full, const QImage &muted, const QRect &area, std::string *why) {
    const int width = fw::ScaleX(100);
    auto differs = [&](int x, int y) { return full.pixel(x, y) != muted.pixel(x, y); };
    // The longest run of changed pixels in a row (gaps of 2 pixels bridged): the groove.
    int bestLength = 0, grooveRow = -1, left = 0, right = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      int start = -1, last = -1;
      for (int x = area.left(); x <= area.right() + 3; ++x) {
        const bool d = x <= area.right() && differs(x, y);
        if (d) {
          if (start < 0 || x - last > 3) start = x;
          last = x;
          if (last - start + 1 > bestLength) bestLength = last - start + 1, grooveRow = y, left = start, right = last;
        }
      }
    }
    if (bestLength < width * 4 / 5 || bestLength > width * 5 / 4) {
      *why = "no slider moved from one end to the other (longest changed run " + std::to_string(bestLength) +
             " px, the slider is " + std::to_string(width) + " px)";
      return false;
    }
    // The handle's height: the rows around the groove that change within the slider.
    auto changedIn = [&](int y) {
      int n = 0;
      for (int x = left; x <= right; ++x) n += differs(x, y);
      return n;
    };
    int top = grooveRow, bottom = grooveRow;
    while (top > area.top() && changedIn(top - 1) > 0) --top;
    while (bottom < area.bottom() && changedIn(bottom + 1) > 0) ++bottom;
    // A row where the handles alone differ, as wide as they get; above the groove if there is one.
    probe_ = -1;
    int most = 0;
    for (int pass = 0; pass < 2 && probe_ < 0; ++pass) {
      for (int y = pass == 0 ? top : grooveRow + 1; y <= (pass == 0 ? grooveRow - 1 : bottom); ++y) {
        const int n = changedIn(y);
        if (n < (right - left + 1) / 2 && n > most) most = n, probe_ = y;
      }
    }
    if (probe_ < 0) {
      *why = "the slider's handle is no higher than its groove";
      return false;
    }
    left_ = left;
    background_.clear();
    const int middle = (left + right) / 2;
    for (int x = left; x <= right; ++x)
      background_.push_back(x < middle ? full.pixel(x, probe_) : muted.pixel(x, probe_));
    const std::optional<double> atStart = HandleMiddle(muted), atEnd = HandleMiddle(full);
    if (!atStart || !atEnd || *atEnd - *atStart < width / 2) {
      *why = "the handle was not found at both ends";
      return false;
    }
    start_ = *atStart;
    end_ = *atEnd;
    slider_ = QRect(QPoint(left, top), QPoint(right, bottom));
    // The speaker button, left of the slider: the pixels its two pictures differ in.
    const int button = TimelineIconSize(fw::SystemDpiY()) + fw::ScaleY(8);
    const QRect near(left - 2 * button, slider_.center().y() - button / 2, 2 * button, button);
    icon_.clear();
    QRect box;
    for (int y = near.top(); y <= near.bottom(); ++y)
      for (int x = near.left(); x <= near.right(); ++x)
        if (differs(x, y)) {
          icon_.push_back({QPoint(x, y), full.pixel(x, y), muted.pixel(x, y)});
          box |= QRect(x, y, 1, 1);
        }
    if (icon_.size() < 10) {
      *why = "the speaker button did not change from Mute to Unmute";
      return false;
    }
    button_ = box.center();
    return true;
  }

  // The slider's drawn position, 0 to 100; nothing when its handle is not to be seen.
  std::optional<int> Level(const QImage &shot) const {
    const std::optional<double> middle = HandleMiddle(shot);
    if (!middle) return std::nullopt;
    return int(std::lround(100.0 * (*middle - start_) / (end_ - start_)));
  }
  // The handle's middle column (root coordinates).
  std::optional<double> HandleMiddle(const QImage &shot) const {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < int(background_.size()); ++i)
      if (shot.pixel(left_ + i, probe_) != background_[i]) sum += left_ + i, ++n;
    if (n == 0) return std::nullopt;
    return sum / n;
  }
  // Which of its two pictures the speaker button shows: each pixel where they differ votes for
  // the nearer one (the button's hover panel changes the pixels the icon leaves open, a little);
  // three in four decide.
  Button Shows(const QImage &shot) const {
    int mute = 0;
    for (const IconPixel &p : icon_) mute += Distance(shot.pixel(p.at), p.mute) < Distance(shot.pixel(p.at), p.unmute);
    const int n = int(icon_.size());
    if (4 * mute >= 3 * n) return Button::Mute;
    if (4 * (n - mute) >= 3 * n) return Button::Unmute;
    return Button::Unclear;
  }

  QRect Slider() const { return slider_; }
  QPoint ButtonPoint() const { return button_; }
  int GrooveRow() const { return slider_.center().y(); }

 private:
  struct IconPixel {
    QPoint at;
    QRgb mute, unmute;
  };
  QRect slider_;
  int left_ = 0, probe_ = -1;
  std::vector<QRgb> background_;  // the probe row without a handle, from left_
  double start_ = 0, end_ = 0;    // the handle's middle at position 0 and 100
  std::vector<IconPixel> icon_;
  QPoint button_;
};

const char *Name(DrawnVolume::Button b) {
  return b == DrawnVolume::Button::Mute ? "Mute" : b == DrawnVolume::Button::Unmute ? "Unmute" : "neither";
}

struct StyleRow {
  const char *name;
  DWORD index;  // the style in MainFlags: 0 Black, 1 Silver, 2 Blue, 3 System
};
void PrintTo(const StyleRow &row, std::ostream *os) { *os << row.name; }

class TimelineVolume : public ::testing::TestWithParam<StyleRow> {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    if (!vorlix::test::HavePulse()) GTEST_SKIP() << "no PulseAudio";
    vorlix::test::EnsureGuiApp();
    // Five minutes of one colour and a tone: the sound plays through the whole test, and only
    // the pane's caret and time move on the screen.
    clip_ = QString::fromStdString(vorlix::test::TestHome()) + "/tone.mp4";
    if (!QFile::exists(clip_))
      QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=300", "-f", "lavfi", "-i",
                                   "color=c=0x336699:s=160x120:r=5:d=300", "-map", "1:v", "-map", "0:a", "-c:v",
                                   "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip_});
    ASSERT_TRUE(QFile::exists(clip_));
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = OPT_AUTOPLAY,
         .off = OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_COUNTDOWN | OPT_PLAYSOUND | OPT_HIGHLIGHTAREA |
                OPT_REMEMBERWINDOW | OPT_LIVEPREVIEW | OPT_REPEAT | OPT_TRAYICON | OPT_HOTKEYS,
         .more = {{"MainFlags", 0x3F00u | GetParam().index}},
         .dpi = DWORD(fw::SystemDpiX())}));
    ASSERT_TRUE(vorlix::test::PutFirstInRecentFiles(clip_));
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }

  std::optional<Sound> Playing() const { return SoundOf(app_.processId()); }
  void Keys(const QStringList &keys) {
    RunTool("xdotool", {"windowactivate", "--sync", main_});
    RunTool("xdotool", QStringList{"key", "--clearmodifiers"} + keys);
  }
  // xdotool's --sync waits for the pointer to move, so a pointer already there stays.
  void PointerTo(QPoint p) {
    const QString at = RunTool("xdotool", {"getmouselocation", "--shell"});
    if (at.contains(QString("X=%1\n").arg(p.x())) && at.contains(QString("Y=%1\n").arg(p.y()))) return;
    RunTool("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
  }

  QProcess app_;
  QString clip_, main_;
};

TEST_P(TimelineVolume, SliderAndButtonShowTheSoundAtOnce) {
  const QString style = GetParam().name;
  // The pointer waits in the screen's corner, off the window, until the slider and the button
  // are learnt: nothing in the pane is drawn hovered in their pictures.
  const QRect screen(QPoint(0, 0), GrabScreen().size());
  PointerTo(screen.bottomLeft());
  app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app_.start(VORLIX_EXE, {});
  ASSERT_TRUE(app_.waitForStarted(10000));
  main_ = vorlix::test::WaitForWindowOf(app_.processId(), "Vorlix$", 30000);
  ASSERT_FALSE(main_.isEmpty());
  // File, 1: the clip opens and plays.
  vorlix::test::PressKeys(main_, {"alt+f", "1"});
  ASSERT_FALSE(vorlix::test::WaitForWindowOf(app_.processId(), "tone\\.mp4 - Vorlix$", 20000).isEmpty());
  const std::optional<QRect> window = vorlix::test::WindowRect(main_);
  ASSERT_TRUE(window);
  ASSERT_FALSE(window->contains(screen.bottomLeft())) << "the window covers the screen's corner";
  std::optional<Sound> sound;
  ASSERT_TRUE(WaitFor([&] { return (sound = Playing()) && sound->percent == 100 && !sound->muted; }, 20000))
      << "no sound at full volume: " << Describe(sound);

  // The slider and the button at both ends: at full volume as it plays, then muted by
  // Playback > Volume > Mute. The pane lies in the window's lower half.
  const QImage full = GrabScreen();
  Keys({"alt+p", "v", "m"});
  ASSERT_TRUE(WaitFor([&] { return (sound = Playing()) && sound->muted; }, 10000)) << "not muted: " << Describe(sound);
  const QRect pane = window->adjusted(0, window->height() / 2, 0, 0) & screen;
  DrawnVolume drawn;
  std::string why;
  QImage muted;
  const bool learnt = WaitFor([&] { return drawn.Learn(full, muted = GrabScreen(), pane, &why); }, 10000);
  if (!learnt) {
    full.copy(pane).save(vorlix::test::ArtifactPath("e2e_timeline_volume_" + style + "_full.png"));
    muted.copy(pane).save(vorlix::test::ArtifactPath("e2e_timeline_volume_" + style + "_muted.png"));
  }
  ASSERT_TRUE(learnt) << why;

  // From here the pointer rests on the speaker button, except while it drags the slider.
  const QRect band = drawn.Slider().united(QRect(drawn.ButtonPoint(), QSize(1, 1))).adjusted(-40, -20, 40, 20);
  PointerTo(drawn.ButtonPoint());
  enum class Do { Keys, Click, Pactl, DragToStart, DragToEnd };
  const struct Step {
    const char *what;
    Do how;
    QStringList args;  // keys, or pactl's arguments with %1 for our sink input
    int percent;       // the sound's level after it, -1: any
    bool muted;
  } steps[] = {
      {"Playback > Volume > Mute while muted unmutes at full volume", Do::Keys, {"alt+p", "v", "m"}, 100, false},
      {"Playback > Volume > 50%", Do::Keys, {"alt+p", "v", "Down", "Down", "Return"}, 50, false},
      {"the speaker button mutes", Do::Click, {}, 50, true},
      {"the speaker button unmutes at full volume", Do::Click, {}, 100, false},
      {"Playback > Volume > 25%", Do::Keys, {"alt+p", "v", "Down", "Down", "Down", "Return"}, 25, false},
      {"Playback > Volume > Mute", Do::Keys, {"alt+p", "v", "m"}, 25, true},
      {"Playback > Volume > 75% while muted", Do::Keys, {"alt+p", "v", "Down", "Return"}, 75, false},
      {"Playback > Volume > Mute", Do::Keys, {"alt+p", "v", "m"}, 75, true},
      {"Playback > Volume > Mute while muted unmutes at full volume", Do::Keys, {"alt+p", "v", "m"}, 100, false},
      {"pactl sets 40%", Do::Pactl, {"set-sink-input-volume", "%1", "40%"}, 40, false},
      {"pactl mutes", Do::Pactl, {"set-sink-input-mute", "%1", "1"}, 40, true},
      {"pactl unmutes", Do::Pactl, {"set-sink-input-mute", "%1", "0"}, 40, false},
      {"the slider dragged to its left end", Do::DragToStart, {}, -1, true},
      {"the slider dragged to its right end", Do::DragToEnd, {}, 100, false},
      {"the speaker button mutes", Do::Click, {}, 100, true},
      {"the speaker button unmutes", Do::Click, {}, 100, false},
  };
  // Every step's toolbar under the one before, for people to look at (also when a step fails).
  std::vector<QImage> shots;
  auto saveSheet = [&] {
    QImage sheet(band.width(), int(shots.size()) * (band.height() + 2), QImage::Format_RGB32);
    sheet.fill(Qt::red);
    QPainter painter(&sheet);
    for (int i = 0; i < int(shots.size()); ++i) painter.drawImage(0, i * (band.height() + 2), shots[i]);
    painter.end();
    sheet.save(
        vorlix::test::ArtifactPath(QString("e2e_timeline_volume_%1_%2dpi.png").arg(style).arg(fw::SystemDpiY())));
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    switch (step.how) {
      case Do::Keys:
        Keys(step.args);
        break;
      case Do::Click:
        PointerTo(drawn.ButtonPoint());
        RunTool("xdotool", {"click", "1"});
        break;
      case Do::Pactl: {
        QStringList args = step.args;
        args.replaceInStrings("%1", sound->index);
        RunTool("pactl", args);
        break;
      }
      case Do::DragToStart:
      case Do::DragToEnd: {
        const std::optional<double> handle = drawn.HandleMiddle(GrabScreen());
        ASSERT_TRUE(handle) << "no handle to take";
        const QPoint from(int(std::lround(*handle)), drawn.GrooveRow());
        const int beyond = drawn.Slider().width() / 3;
        vorlix::test::DragPointer(from, QPoint(step.how == Do::DragToStart ? drawn.Slider().left() - beyond
                                                                           : drawn.Slider().right() + beyond,
                                               drawn.GrooveRow()));
        break;
      }
    }
    ASSERT_TRUE(WaitFor([&] {
      return (sound = Playing()) && sound->muted == step.muted &&
             (step.percent < 0 || std::abs(sound->percent - step.percent) <= 1);
    }, 10000)) << "the sound is " << Describe(sound);
    // The pane shows that sound, the pointer still where the step left it.
    const int want = sound->muted ? 0 : sound->percent;
    const DrawnVolume::Button wantButton = sound->muted ? DrawnVolume::Button::Unmute : DrawnVolume::Button::Mute;
    std::optional<int> level;
    DrawnVolume::Button button = DrawnVolume::Button::Unclear;
    QImage shot;
    const bool shows = WaitFor([&] {
      shot = GrabScreen();
      level = drawn.Level(shot);
      button = drawn.Shows(shot);
      return level && std::abs(*level - want) <= 4 && button == wantButton;
    }, 5000);
    shots.push_back(shot.copy(band));
    saveSheet();
    EXPECT_TRUE(shows) << "the sound is " << Describe(sound) << "; the slider is drawn at "
                       << (level ? std::to_string(*level) : std::string("no handle")) << ", the button shows "
                       << Name(button);
  }
}

const StyleRow kStyles[] = {{"Black", 0}, {"Silver", 1}, {"Blue", 2}, {"System", 3}};
INSTANTIATE_TEST_SUITE_P(Styles, TimelineVolume, ::testing::ValuesIn(kStyles),
                         [](const ::testing::TestParamInfo<StyleRow> &info) { return std::string(info.param.name); });

}  // namespace
