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
//   build/bench/recorder --animate SECONDS [--rect X,Y,W,H] [--picture page|bars]
//       A moving test picture for that long in a full-region window, moving every 1/60 s: a page
//       of text and pictures scrolling down (page, the default), or flat colour bars sliding right
//       (bars).
#include "app/vorlixapp.h"
#include "engine/screenrecorder.h"
#include "util/errorholder.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

double Seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// A page of text-like lines and picture blocks, white paper, as the screen of a document or web
// page: fine detail everywhere, so that every frame costs the encoder about what a real screen
// does. Deterministic (fixed seed); `width` x `height` pixels of 32-bit B, G, R, X.
std::vector<uint32_t> PagePicture(int width, int height) {
  std::vector<uint32_t> px(size_t(width) * height, 0xF8F8F8u);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto fill = [&](int x0, int y0, int w, int h, uint32_t colour) {
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) px[size_t(y) * width + x] = colour;
  };
  const int margin = width / 16, column = width - 2 * margin;
  for (int y = 24; y + 20 < height;) {
    if (next(9) == 0) {
      // A picture: a smooth gradient with a few shapes, 120 to 300 rows high.
      const int h = std::min(height - y - 20, 120 + int(next(180)));
      const int w = column / 2 + int(next(uint32_t(column / 2)));
      const uint32_t hue = next(0x1000000);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
          px[size_t(y + r) * width + margin + c] =
              ((((hue >> 16) + uint32_t(r)) & 0xFF) << 16) | ((((hue >> 8) + uint32_t(c / 2)) & 0xFF) << 8) |
              ((hue + uint32_t(r + c) / 3) & 0xFF);
      for (int k = 0; k < 6; ++k)
        fill(margin + int(next(uint32_t(w - 40))), y + int(next(uint32_t(std::max(1, h - 40)))), 40, 40,
             next(0x1000000));
      y += h + 24;
      continue;
    }
    // A line of words: each word a run of glyphs, each glyph a few strokes 1 or 2 pixels wide.
    const uint32_t ink = next(6) == 0 ? 0x1A4FB0u : 0x202020u;
    for (int x = margin; x < margin + column - 60;) {
      const int letters = 2 + int(next(9));
      for (int l = 0; l < letters; ++l) {
        const int gw = 6 + int(next(4));
        const int tall = next(4) == 0 ? 16 : 11;
        fill(x, y + 16 - tall, 1 + int(next(2)), tall, ink);
        if (next(2)) fill(x, y + 5, gw - 1, 1 + int(next(2)), ink);
        if (next(2)) fill(x + gw - 2, y + 5, 1 + int(next(2)), 11, ink);
        fill(x, y + 15, gw - 1, 1, ink);
        x += gw + 1;
      }
      x += 7;
    }
    y += 26;
  }
  return px;
}

int Animate(RECT rc, double seconds, const std::string &picture) {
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
  // The page twice, one below the other, so that any scroll position is one copy.
  const bool page = picture != "bars";
  xcb_pixmap_t pixmap = 0;
  if (page) {
    const std::vector<uint32_t> px = PagePicture(width, height);
    pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, w, uint16_t(width), uint16_t(2 * height));
    const uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int rowsPerPut = std::max(1, int(maxBytes / (uint32_t(width) * 4)));
    for (int copy = 0; copy < 2; ++copy)
      for (int y = 0; y < height; y += rowsPerPut) {
        const int rows = std::min(rowsPerPut, height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(width), uint16_t(rows), 0,
                      int16_t(copy * height + y), 0, screen->root_depth, uint32_t(width) * 4 * uint32_t(rows),
                      reinterpret_cast<const uint8_t *>(px.data() + size_t(y) * width));
      }
  }
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    if (page) {
      // Scrolls down 6 rows every 1/60 s: every frame moves the whole picture.
      xcb_copy_area(c, pixmap, w, gc, 0, int16_t((n * 6) % height), 0, 0, uint16_t(width), uint16_t(height));
    } else {
      // Vertical bars of several colours sliding right, their colours drifting every frame. Flat
      // colour over the whole picture: the encoder's choice between a new key picture and a
      // predicted one sits on its threshold here, and a small steady detail (the pointer, its
      // highlight) tips it, so this picture measures that choice more than the recording.
      for (int i = 0; i < 16; ++i) {
        const uint32_t colour = (uint32_t(i * 37 + n) * 0x010305u) & 0xFFFFFF;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const int bar = (width + 15) / 16;
        xcb_rectangle_t r{int16_t((i * bar + n * 6) % width), 0, uint16_t(bar), uint16_t(height)};
        xcb_poly_fill_rectangle(c, w, gc, 1, &r);
      }
    }
    xcb_flush(c);
    std::this_thread::sleep_until(start + std::chrono::microseconds(16667) * (n + 1));
  }
  if (pixmap) xcb_free_pixmap(c, pixmap);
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
  std::string out, preset, picture = "page";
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
    } else if (a == "--picture") {
      picture = v;
    } else {
      continue;
    }
    ++i;
  }
  if (animate > 0) return Animate(rc, animate, picture);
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
