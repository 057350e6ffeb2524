// Start and stop delay of a recording made with the whole program, found from what the recording
// shows. A strip at the top-left corner of the screen shows this process's monotonic clock in
// milliseconds as 32 black or white blocks (and their complement below, as a check), redrawn every
// millisecond in one request. The program is started with the countdown off, system sound and
// microphone on; Win+F12 (the record hotkey) is pressed through XTest, and pressed again to stop.
// Then the recording's frames are decoded and the clock read from the first and the last one.
//
//   build/bench/startstop_bench --vorlix build/vorlix [--seconds 3] [--sound 1] [--size 640x360] [--out DIR]
//                               [--busy 0] [--answer 0]
// (--size: the record rectangle at the screen's top-left corner. --busy 1: ever-changing noise
// fills the rectangle below the clock strip, so that the file grows as a busy desktop's does.
// --answer 1: right after the stop, `vorlix -wait` is timed: how long the window takes to answer
// (stop_answer_ms), beside the same hand-over just before the stop (idle_answer_ms: the cost of
// starting a second instance) and the time the program took to make the file regular (finish_ms).)
// Needs DISPLAY with a window manager, PulseAudio for sound, and a private HOME/XDG_CONFIG_HOME
// (its options are written there). bench/startstop.sh sets all of that up.
// Prints "key value" lines: press_to_first_frame_ms, after_start_timer_ms (less the 500 ms start
// timer), last_frame_before_stop_ms, stop_to_playable_ms (the file opens with its whole length),
// audio_start_s, video_start_s, audio_duration_s, video_duration_s; the last line is
// "start_ms <after timer> stop_ms <stop to playable>".
#include "benchoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

extern "C" {
#include <libavformat/avformat.h>
}

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 16, kBits = 32;

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The clock strip: its own connection and thread; each value is drawn into a pixmap and copied to
// the window in one request, so a captured image never shows half of one value.
class ClockStrip {
 public:
  bool Start() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = xcb_generate_id(c_);
    const uint32_t values[] = {0, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, screen->root, 0, 0, kW, kH, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    pix_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen->root_depth, pix_, w_, kW, kH);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, pix_, 0, nullptr);
    xcb_map_window(c_, w_);
    xcb_flush(c_);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Raise() { raise_ = true; }
  ~ClockStrip() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (c_) xcb_disconnect(c_);
  }

 private:
  static constexpr int kW = kBlock * kBits, kH = 2 * kBlock;
  void Run() {
    long long last = -1;
    while (!stop_) {
      const long long now = NowMs();
      if (now != last) {
        last = now;
        const uint32_t v = uint32_t(now);
        std::vector<xcb_rectangle_t> white;
        for (int i = 0; i < kBits; ++i) {
          const bool bit = (v >> (kBits - 1 - i)) & 1;
          white.push_back(xcb_rectangle_t{int16_t(i * kBlock), int16_t(bit ? 0 : kBlock), kBlock, kBlock});
        }
        uint32_t black = 0, whiteColour = 0xFFFFFF;
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &black);
        xcb_rectangle_t all{0, 0, kW, kH};
        xcb_poly_fill_rectangle(c_, pix_, gc_, 1, &all);
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &whiteColour);
        xcb_poly_fill_rectangle(c_, pix_, gc_, uint32_t(white.size()), white.data());
        if (raise_.exchange(false)) {
          const uint32_t above = XCB_STACK_MODE_ABOVE;
          xcb_configure_window(c_, w_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        }
        xcb_copy_area(c_, pix_, w_, gc_, 0, 0, 0, 0, kW, kH);
        xcb_flush(c_);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  xcb_connection_t *c_ = nullptr;
  xcb_window_t w_ = 0;
  xcb_pixmap_t pix_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false}, raise_{false};
};

// Noise over the record rectangle: a new 1/4-size tile of random pixels 30 times a second,
// copied over the whole rectangle, on its own connection and thread.
class NoiseArea {
 public:
  bool Start(int w, int h) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = w;
    h_ = h;
    win_ = xcb_generate_id(c_);
    const uint32_t values[] = {0, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win_, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    depth_ = screen->root_depth;
    pix_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, pix_, win_, uint16_t(w / 4), uint16_t(h / 4));
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, pix_, 0, nullptr);
    xcb_map_window(c_, win_);
    xcb_flush(c_);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~NoiseArea() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (c_) xcb_disconnect(c_);
  }

 private:
  void Run() {
    const int tw = w_ / 4, th = h_ / 4;
    std::vector<uint32_t> tile(size_t(tw) * th);
    uint32_t x = 2463534242u;
    while (!stop_) {
      for (uint32_t &p : tile) {  // xorshift: cheap, and nothing for the encoder to predict
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = x;
      }
      for (int y = 0; y < th; y += 32) {  // in bands: one request stays below the server's limit
        const int rows = std::min(32, th - y);
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pix_, gc_, uint16_t(tw), uint16_t(rows), 0, int16_t(y), 0, depth_,
                      uint32_t(size_t(tw) * rows * 4), reinterpret_cast<const uint8_t *>(tile.data() + size_t(y) * tw));
      }
      for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx)
          xcb_copy_area(c_, pix_, win_, gc_, 0, 0, int16_t(tx * tw), int16_t(ty * th), uint16_t(tw), uint16_t(th));
      free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  }
  xcb_connection_t *c_ = nullptr;
  xcb_window_t win_ = 0;
  xcb_pixmap_t pix_ = 0;
  xcb_gcontext_t gc_ = 0;
  uint8_t depth_ = 24;
  int w_ = 0, h_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Win+F12 through XTest on the display.
void PressRecordHotkey() {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  xcb_key_symbols_t *syms = xcb_key_symbols_alloc(c);
  xcb_keycode_t *super = xcb_key_symbols_get_keycode(syms, 0xffeb);  // Super_L
  xcb_keycode_t *f12 = xcb_key_symbols_get_keycode(syms, 0xffc9);    // F12
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (super && f12) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, super[0], XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, f12[0], XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, f12[0], XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, super[0], XCB_CURRENT_TIME, root, 0, 0, 0);
  }
  free(super);
  free(f12);
  xcb_key_symbols_free(syms);
  // A round trip: the events are in the server before this returns.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// The clock values of every frame of the file (-1 where a frame's strip does not read).
std::vector<long long> ClockValues(const std::string &file) {
  std::vector<long long> out;
  const std::string cmd = "ffmpeg -v error -i '" + file + "' -map 0:v:0 -vf crop=" + std::to_string(kBlock * kBits) +
                          ":" + std::to_string(2 * kBlock) + ":0:0 -f rawvideo -pix_fmt gray - 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  const int w = kBlock * kBits, h = 2 * kBlock;
  std::vector<unsigned char> img(size_t(w) * h);
  while (fread(img.data(), 1, img.size(), p) == img.size()) {
    uint32_t v = 0;
    bool ok = true;
    for (int i = 0; i < kBits; ++i) {
      const int x = i * kBlock + kBlock / 2;
      const bool top = img[size_t(kBlock / 2) * w + x] > 128, bottom = img[size_t(kBlock + kBlock / 2) * w + x] > 128;
      ok = ok && top != bottom;
      v = (v << 1) | (top ? 1u : 0u);
    }
    out.push_back(ok ? (long long)v : -1);
  }
  pclose(p);
  return out;
}

struct Probe {
  bool ok = false;
  double duration = 0;
};

Probe OpenProbe(const std::string &file) {
  Probe r;
  AVFormatContext *f = nullptr;
  if (avformat_open_input(&f, file.c_str(), nullptr, nullptr) < 0) return r;
  if (avformat_find_stream_info(f, nullptr) >= 0 && f->duration > 0) {
    r.ok = true;
    r.duration = double(f->duration) / AV_TIME_BASE;
  }
  avformat_close_input(&f);
  return r;
}

std::string Run(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_QUIET);  // the file is opened again and again until it is complete
  std::string vorlix, outDir = QDir::tempPath().toStdString() + "/startstop-bench";
  double seconds = 3;
  bool sound = true, busy = false, answer = false;
  int recW = 640, recH = 360;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--vorlix") vorlix = v;
    else if (a == "--seconds") seconds = std::atof(v.c_str());
    else if (a == "--sound") sound = v != "0";
    else if (a == "--out") outDir = v;
    else if (a == "--busy") busy = v != "0";
    else if (a == "--answer") answer = v != "0";
    else if (a == "--size") std::sscanf(v.c_str(), "%dx%d", &recW, &recH);
  }
  if (vorlix.empty()) {
    std::fprintf(stderr, "usage: startstop_bench --vorlix PATH [--seconds S] [--sound 0|1] [--out DIR]\n");
    return 2;
  }
  QDir(QString::fromStdString(outDir)).removeRecursively();
  QDir().mkpath(QString::fromStdString(outDir));
  bench::ProgramOptions options;
  options.width = recW;
  options.height = recH;
  options.soundFlags = sound ? OPT_SYSTEMAUDIO | OPT_MICROPHONE : 0;
  options.folder = outDir;
  if (!bench::WriteProgramOptions(options)) return 1;

  NoiseArea noise;
  if (busy && !noise.Start(recW, recH)) {
    std::fprintf(stderr, "startstop_bench: no X display\n");
    return 1;
  }
  ClockStrip strip;
  if (!strip.Start()) {
    std::fprintf(stderr, "startstop_bench: no X display\n");
    return 1;
  }
  QProcess prog;
  // Its log is read for the time the file took to finish: the finisher's figures are asked for.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vorlix.recorder.finish.info=true"));
  prog.setProcessEnvironment(env);
  prog.setProcessChannelMode(QProcess::MergedChannels);
  prog.start(QString::fromStdString(vorlix), {});
  if (!prog.waitForStarted(10000)) return 1;
  // Settled: the program has its window, its hotkeys and its device lists.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  strip.Raise();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const long long pressed = NowMs();
  PressRecordHotkey();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 1.0));
  long long idleAnswerMs = -1;
  if (answer) {
    // The same hand-over while nothing is in its way: what a second instance's start costs.
    const long long asked = NowMs();
    QProcess::execute(QString::fromStdString(vorlix), {"-wait"});
    idleAnswerMs = NowMs() - asked;
  }
  strip.Raise();
  const long long stopPressed = NowMs();
  PressRecordHotkey();
  long long answerMs = -1;
  if (answer) {
    // The hotkey is handled by then (the X server delivered it before this returns): the hand-over
    // queues behind the stop and answers when the window is free again.
    const long long asked = NowMs();
    QProcess::execute(QString::fromStdString(vorlix), {"-wait"});
    answerMs = NowMs() - asked;
  }

  // Playable: the first moment the file opens with its final length (a file written in fragments
  // opens earlier, with less). Looked at every few milliseconds for three seconds after the stop.
  std::string file;
  std::vector<std::pair<long long, double>> looks;  // time, duration of every successful open
  while (NowMs() - stopPressed < 3000 + (long long)(seconds * 20)) {
    if (file.empty()) {
      const QStringList l = QDir(QString::fromStdString(outDir)).entryList({"*.mp4"}, QDir::Files);
      if (!l.isEmpty()) file = outDir + "/" + l.first().toStdString();
    }
    if (!file.empty())
      if (const Probe probe = OpenProbe(file); probe.ok) looks.emplace_back(NowMs(), probe.duration);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  long long playable = -1;
  for (const auto &[t, d] : looks)
    if (d >= looks.back().second - 0.001) {
      playable = t;
      break;
    }
  // The program goes away after the measurement.
  QProcess::execute(QString::fromStdString(vorlix), {"-exit"});
  if (!prog.waitForFinished(20000 + (int)(seconds * 100))) prog.kill();
  const QString log = QString::fromLocal8Bit(prog.readAll());
  const QRegularExpressionMatch finished = QRegularExpression("finished in (\\d+) ms").match(log);
  if (playable < 0) {
    std::fprintf(stderr, "startstop_bench: no playable recording in %s\n", outDir.c_str());
    return 1;
  }
  // (Not decoded when the stop's answer is what is measured: a long busy recording takes minutes.)
  const auto clock = answer ? std::vector<long long>{} : ClockValues(file);
  long long first = -1, last = -1;
  for (long long v : clock)
    if (v >= 0) {
      first = v;
      break;
    }
  for (auto it = clock.rbegin(); it != clock.rend(); ++it)
    if (*it >= 0) {
      last = *it;
      break;
    }
  const auto unwrap = [&](long long v) { return v < 0 ? v : (pressed & ~0xFFFFFFFFLL) | v; };
  first = unwrap(first);
  last = unwrap(last);
  if (!answer) {
    std::printf("frames %zu\n", clock.size());
    std::printf("press_to_first_frame_ms %lld\n", first - pressed);
    std::printf("after_start_timer_ms %lld\n", first - pressed - 500);
    std::printf("last_frame_before_stop_ms %lld\n", stopPressed - last);
    std::printf("stop_to_playable_ms %lld\n", playable - stopPressed);
  }
  std::printf("%s", Run("ffprobe -v error -show_entries stream=codec_type,start_time,duration -of csv=p=0 '" + file + "'")
                        .c_str());
  if (answer) {
    const long long finishMs = finished.hasMatch() ? finished.captured(1).toLongLong() : -1;
    std::printf("file_mb %.1f\n", QFileInfo(QString::fromStdString(file)).size() / 1e6);
    const QRegularExpressionMatch stopped = QRegularExpression("stopped in (\\d+) ms").match(log);
    std::printf("recorder_stop_ms %lld (the stop's own work on the window's thread)\n",
                stopped.hasMatch() ? stopped.captured(1).toLongLong() : -1);
    std::printf("stop_answer_ms %lld idle_answer_ms %lld finish_ms %lld\n", answerMs, idleAnswerMs, finishMs);
  }
  if (!answer) std::printf("start_ms %lld stop_ms %lld\n", first - pressed - 500, playable - stopPressed);
  else std::printf("stop_ms %lld\n", playable - stopPressed);
  return 0;
}
