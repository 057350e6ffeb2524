// Records a region of the X display in $DISPLAY with CScreenRecorder, without any user interface,
// and prints what it did:
//
//   build/bench/recorder --out FILE [--rect X,Y,W,H] [--fps N] [--quality 0|1|2] [--seconds S]
//                        [--preset NAME] [--effects BITS]
//       Records S seconds of video (fps x S frames; default 1920x1080 at 0,0, 30 fps, Medium,
//       10 s) into FILE (which must not exist). Prints "key value" lines: cpu_seconds (user+sys of
//       the whole process), user_seconds, sys_seconds, minor_faults (page faults served without
//       disk, mostly fresh memory the kernel had to clear), frames_written, frames_repeated (grid frames without a newer capture),
//       frames_skipped (grid points the writer passed over), capture_frames, capture_skipped,
//       encode_ms_per_frame, convert_ms_per_frame. Exit status 1 on any failure.
//
//   build/bench/recorder --animate SECONDS [--rect X,Y,W,H]
//       A moving test picture for that long: a full-region window whose bars move every 1/60 s.
#include "app/vorlixapp.h"
#include "engine/screenrecorder.h"
#include "util/errorholder.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

double Seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

int Animate(RECT rc, double seconds) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "recorder: no X display\n");
    return 1;
  }
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {0x303030, 1};
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(rc.left), int16_t(rc.top), uint16_t(width),
                    uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, w);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    // Vertical bars of several colours sliding right: every frame changes the whole picture.
    for (int i = 0; i < 16; ++i) {
      const uint32_t colour = (uint32_t(i * 37 + n) * 0x010305u) & 0xFFFFFF;
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
      const int bar = (width + 15) / 16;
      xcb_rectangle_t r{int16_t((i * bar + n * 6) % width), 0, uint16_t(bar), uint16_t(height)};
      xcb_poly_fill_rectangle(c, w, gc, 1, &r);
    }
    xcb_flush(c);
    std::this_thread::sleep_until(start + std::chrono::microseconds(16667) * (n + 1));
  }
  xcb_destroy_window(c, w);
  xcb_disconnect(c);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  RECT rc{0, 0, 1920, 1080};
  UINT fps = 30, quality = 1;
  double seconds = 10, animate = 0;
  std::string out, preset;
  long effects = -1;  // EFFECT_ bits; -1 keeps the defaults (pointer, highlight, click rings)
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) break;
    if (a == "--rect") {
      int x, y, w, h;
      if (std::sscanf(v, "%d,%d,%d,%d", &x, &y, &w, &h) == 4) rc = RECT{x, y, x + w, y + h};
    } else if (a == "--fps") {
      fps = UINT(std::atoi(v));
    } else if (a == "--quality") {
      quality = UINT(std::atoi(v));
    } else if (a == "--seconds") {
      seconds = std::atof(v);
    } else if (a == "--out") {
      out = v;
    } else if (a == "--preset") {
      preset = v;
    } else if (a == "--effects") {
      effects = std::strtol(v, nullptr, 0);
    } else if (a == "--animate") {
      animate = std::atof(v);
    } else {
      continue;
    }
    ++i;
  }
  if (animate > 0) return Animate(rc, animate);
  if (out.empty()) {
    std::fprintf(stderr, "usage: recorder --out FILE [--rect X,Y,W,H] [--fps N] [--quality Q] [--seconds S]\n");
    return 2;
  }

  theApp.m_rcRecord = rc;
  theApp.m_nRecFPS = fps;
  theApp.m_nRecQuality = quality;
  if (effects >= 0) theApp.m_effects.nEffects = DWORD(effects);
  CErrorHolder errors;
  CScreenRecorder rec;
  rec.m_pErrors = &errors;
  rec.m_strX264Preset = QString::fromStdString(preset);
  if (FAILED(rec.CreateVideoFile(QString::fromStdString(out))) || !rec.BeginRecording()) {
    std::fprintf(stderr, "recorder: %s\n", errors.GetError().toUtf8().constData());
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    return 1;
  }
  const long long frames = (long long)(seconds * fps + 0.5);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * 3 + 10);
  while (rec.m_nFramesWritten.load() < frames && !errors.HasError() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The writer's figures are read once the recording has stopped: asked for meanwhile, they wait
  // for the encoder's queue to empty, and at sizes the encoder only just keeps up with the
  // recording would run on while they wait.
  const platform::ComPtr<platform::media::SinkWriter> writer = rec.m_pSinkWriter;
  rec.StopRecording();
  rec.m_finisher.WaitIdle();  // the writer is finalised on the recorder's finisher thread
  platform::media::SinkWriterStatistics st;
  if (writer) writer->GetStatistics(0, &st);
  if (errors.HasError()) {
    std::fprintf(stderr, "recorder: %s\n", errors.GetError().toUtf8().constData());
    return 1;
  }
  const double written = double(std::max<long long>(1, rec.m_nFramesWritten.load()));
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("cpu_seconds %.2f\n", Seconds(ru.ru_utime) + Seconds(ru.ru_stime));
  std::printf("user_seconds %.2f\n", Seconds(ru.ru_utime));
  std::printf("sys_seconds %.2f\n", Seconds(ru.ru_stime));
  std::printf("minor_faults %ld\n", ru.ru_minflt);
  std::printf("frames_written %lld\n", (long long)rec.m_nFramesWritten.load());
  std::printf("frames_repeated %lld\n", (long long)rec.m_nFramesRepeated.load());
  std::printf("frames_skipped %lld\n", (long long)rec.m_nFramesSkipped.load());
  std::printf("capture_frames %lld\n", (long long)rec.m_nCaptureFrames.load());
  std::printf("capture_skipped %lld\n", (long long)rec.m_nCaptureSkipped.load());
  std::printf("encode_ms_per_frame %.2f\n", double(st.encodeTime100ns) / 1e4 / written);
  std::printf("convert_ms_per_frame %.2f\n", double(st.convertTime100ns) / 1e4 / written);
  return 0;
}
