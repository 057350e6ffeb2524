// The webcam preview on the test display with fake webcams (FFmpeg lavfi pictures: left half red,
// right half blue): place, stacking, focus, picture, dragging, resizing and closing; and devices
// that fail on activation or on their descriptor.
#include "app/vorlixapp.h"
#include "document/webcampreview.h"
#include "platform/screen/screen.h"
#include "platform/screen/toplevel.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/x11input.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;
using namespace platform::media;
using vorlix::test::SpinUntil;

namespace {

// Wraps a device: counts activations and shutdowns of what it activated, and can fail either.
class CountingSource final : public RefCounted<IMFMediaSource> {
 public:
  // Keeps a reference to the real source. The counter belongs to the test and must outlive every
  // wrapper.
  CountingSource(IMFMediaSource *inner, bool failDescriptor, int *shutdowns)
      : m_inner(inner), m_failDescriptor(failDescriptor), m_shutdowns(shutdowns) {}
  // Answers with itself for IUnknown, the source and the event generator, adding one reference per
  // successful query. Any other interface is refused, so callers only reach the inner source
  // through the counted wrapper.
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMFMediaSource || riid == IID_IMFMediaEventGenerator) {
      AddRef();
      *ppv = static_cast<IMFMediaSource *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetEvent(DWORD f, IMFMediaEvent **e) override { return m_inner->GetEvent(f, e); }
  HRESULT BeginGetEvent(IMFAsyncCallback *cb, IUnknown *s) override { return m_inner->BeginGetEvent(cb, s); }
  HRESULT EndGetEvent(IMFAsyncResult *r, IMFMediaEvent **e) override { return m_inner->EndGetEvent(r, e); }
  HRESULT QueueEvent(MediaEventType t, REFGUID g, HRESULT h, const PROPVARIANT *v) override {
    return m_inner->QueueEvent(t, g, h, v);
  }
  HRESULT GetCharacteristics(DWORD *c) override { return m_inner->GetCharacteristics(c); }
  // With the descriptor fault, it fails with E_OUTOFMEMORY without asking the inner source.
  // Activation has already made a source by then, which the test expects to be shut down once.
  HRESULT CreatePresentationDescriptor(PresentationDescriptor **pd) override {
    return m_failDescriptor ? E_OUTOFMEMORY : m_inner->CreatePresentationDescriptor(pd);
  }
  HRESULT Start(PresentationDescriptor *pd, const GUID *f, const PROPVARIANT *p) override { return m_inner->Start(pd, f, p); }
  HRESULT Stop() override { return m_inner->Stop(); }
  HRESULT Pause() override { return m_inner->Pause(); }
  // Counts each call before passing it on; the test checks that there is exactly one per activated
  // source.
  HRESULT Shutdown() override {
    ++*m_shutdowns;
    return m_inner->Shutdown();
  }

 private:
  ComPtr<IMFMediaSource> m_inner;
  bool m_failDescriptor;
  int *m_shutdowns;
};

// Camera activate built on FakeWebcamGraph through lavfi. The Activation fault refuses before any
// source exists; the Descriptor fault hands out a wrapper whose descriptor fails.
class TestDevice final : public IMFActivate {
 public:
  enum Fault { None, Activation, Descriptor };
  TestDevice(Fault fault, int *shutdowns) : m_fault(fault), m_shutdowns(shutdowns) {
    m_inner = CreateCaptureDeviceActivate(QStringLiteral("Test Camera"), QStringLiteral("lavfi"), FakeWebcamGraph());
    SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, QStringLiteral("Test Camera"));
  }
  HRESULT ActivateObject(REFIID riid, void **ppv) override {
    if (m_fault == Activation) return E_ACCESSDENIED;
    ComPtr<IMFMediaSource> inner;
    // Activates the real source and wraps it. Adopt holds the single new reference and
    // QueryInterface adds the caller's, so after this method returns the caller holds the only
    // one.
    HRESULT hr = m_inner->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void **>(&inner));
    if (FAILED(hr)) return hr;
    auto wrapped = ComPtr<CountingSource>::Adopt(new CountingSource(inner.Get(), m_fault == Descriptor, m_shutdowns));
    return wrapped->QueryInterface(riid, ppv);
  }
  // Shutting down or detaching the activate is passed on but not counted; only Shutdown on the
  // source counts.
  HRESULT ShutdownObject() override { return m_inner->ShutdownObject(); }
  HRESULT DetachObject() override { return m_inner->DetachObject(); }

 private:
  Fault m_fault;
  int *m_shutdowns;
  ComPtr<IMFActivate> m_inner;
};

// Grabs the root window (id 0) of the primary screen as RGB32 for pixel checks.
QImage GrabRoot() {
  QScreen *s = QGuiApplication::primaryScreen();
  return s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Wide bounds, so colours shifted by compression and scaling still count as pure red or blue.
bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

class WebcamPreviewTest : public ::testing::Test {
 protected:
  // The test enumerator alone decides the devices. The preview goes at the top right of a 960 x
  // 540 record rectangle at 100,100, and no device is chosen yet.
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    unsetenv("VORLIX_TEST_WEBCAM");
    theApp.m_rcRecord = RECT{100, 100, 1060, 640};
    theApp.m_nWebcamFlags = WEBCAM_TOP | WEBCAM_RIGHT;
    theApp.m_nWebcamId = -1;
  }
  // Removes the test enumerator so later tests see the normal device list.
  void TearDown() override { SetDeviceEnumeratorForTest(nullptr); }
};

TEST_F(WebcamPreviewTest, FailingDevicesMakeNoWindowAndShutTheirSourceDownOnce) {
  for (TestDevice::Fault fault : {TestDevice::Activation, TestDevice::Descriptor}) {
    int shutdowns = 0;
    // Each enumeration returns one new device with the fault of this round, counting into this
    // round's `shutdowns`.
    SetDeviceEnumeratorForTest([&] {
      return std::vector<ComPtr<IMFActivate>>{ComPtr<IMFActivate>::Adopt(new TestDevice(fault, &shutdowns))};
    });
    CWebcamPreview preview;
    EXPECT_FALSE(preview.Create());
    EXPECT_EQ(preview.m_hWnd, nullptr);
    EXPECT_EQ(preview.m_pPlayer, nullptr);
    EXPECT_EQ(g_ppWebcamPlayer, nullptr);
    // An activation failure creates no source, so there are 0 shutdowns; a descriptor failure
    // comes after activation, so there is exactly 1.
    EXPECT_EQ(shutdowns, fault == TestDevice::Activation ? 0 : 1) << "fault " << fault;
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget *w) { return dynamic_cast<CWebcamPreviewWnd *>(w) != nullptr; }));
  }
  // No webcam at all.
  setenv("VORLIX_TEST_WEBCAM", "fake", 1);
  CWebcamPreview preview;
  EXPECT_FALSE(preview.Create());
  // With no webcam the stored device id stays -1.
  EXPECT_EQ(theApp.m_nWebcamId, -1);
  unsetenv("VORLIX_TEST_WEBCAM");
}

TEST_F(WebcamPreviewTest, ShowsTheCameraAboveUnfocusedAtItsRectangleAndMovesAndResizes) {
  int shutdowns = 0;
  SetDeviceEnumeratorForTest([&] {
    return std::vector<ComPtr<IMFActivate>>{ComPtr<IMFActivate>::Adopt(new TestDevice(TestDevice::None, &shutdowns)),
                                            ComPtr<IMFActivate>::Adopt(new TestDevice(TestDevice::None, &shutdowns))};
  });
  theApp.m_nWebcamId = 5;  // not below the count: stored as -1, the first device plays
  // The user works in another window; the preview must not take the focus from it.
  QWidget other;
  other.setWindowTitle(QStringLiteral("Other"));
  other.setGeometry(300, 400, 300, 200);
  other.show();
  const screen::XWindow otherId = screen::XWindow(other.winId());
  // Activation is retried for up to 10 s, so the window manager has time to map and focus the
  // window.
  ASSERT_TRUE(SpinUntil([&] { return screen::ActivateWindow(otherId, 200); }, 10000));
  CWebcamPreview preview;
  ASSERT_TRUE(preview.Create());
  EXPECT_EQ(theApp.m_nWebcamId, -1);
  ASSERT_NE(preview.m_hWnd, nullptr);
  // While the preview is open, the global points at its player member.
  ASSERT_EQ(g_ppWebcamPlayer, &preview.m_pPlayer);
  auto *w = dynamic_cast<CWebcamPreviewWnd *>(fw::Wnd::FromHandle(preview.m_hWnd));
  ASSERT_NE(w, nullptr);

  // 960 x 540 record rectangle at 100,100: 160 x 120 at the top right, margin min(800, 420) / 25 = 16.
  const RECT expected = WebcamPreviewClientRect(theApp.m_rcRecord, theApp.m_nWebcamFlags);
  // Trace: right = 100 + 960 - 16 = 1044, left = 1044 - 160 = 884, top = 100 + 16 = 116, bottom =
  // 116 + 120 = 236.
  EXPECT_EQ(expected, (RECT{884, 116, 1044, 236}));
  POINT origin{};
  screen::VirtualOrigin(&origin);
  const screen::XWindow xid = screen::XWindow(w->winId());
  RECT client{};
  ASSERT_TRUE(SpinUntil([&] {
    RECT r{};
    if (!screen::GetClientRect(xid, &r)) return false;
    client = r;
    // The X client rectangle is in root coordinates and starts a border width outside the widget's
    // content. Subtracting the virtual origin and adding BorderWidth must land on the expected
    // corner.
    return r.left - origin.x + w->BorderWidth() == expected.left && r.top - origin.y + w->BorderWidth() == expected.top;
  }, 10000)) << client.left << "," << client.top;
  EXPECT_EQ(screen::GetWindowClassName(xid), "Vorlix_WebcamPreview");
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Vorlix"));
  // The other window is still active, so creating the preview did not take the focus.
  EXPECT_EQ(screen::GetActiveWindow(), otherId);
  // Kept above other windows, out of the taskbar.
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(xid), QStringLiteral("_NET_WM_STATE")});
  ASSERT_TRUE(xprop.waitForFinished(10000));
  const QByteArray state = xprop.readAllStandardOutput();
  EXPECT_TRUE(state.contains("_NET_WM_STATE_ABOVE")) << state.constData();
  EXPECT_TRUE(state.contains("_NET_WM_STATE_SKIP_TASKBAR")) << state.constData();

  // The picture: red on the left, blue on the right, filling the client area (the video keeps
  // the camera's 4:3 in the 4:3 client area: no bars).
  QImage shot;
  // The expected corner in root coordinates, where the grabbed image is read.
  const int cx = expected.left + origin.x, cy = expected.top + origin.y;
  ASSERT_TRUE(SpinUntil([&] {
    shot = GrabRoot();
    // Reads the middle of each half, and the top-left pixel (red) and bottom-right pixel (blue)
    // inside 160 x 120. The corner pixels show that the picture reaches the edges without bars.
    return IsRed(shot.pixel(cx + 20, cy + 60)) && IsBlue(shot.pixel(cx + 140, cy + 60)) &&
           IsRed(shot.pixel(cx + 1, cy + 1)) && IsBlue(shot.pixel(cx + 158, cy + 118));
  }, 15000)) << std::hex << shot.pixel(cx + 20, cy + 60) << " " << shot.pixel(cx + 140, cy + 60);
  // Saves a crop with a 40 px margin around the preview as a test artifact.
  shot.copy(QRect(cx - 40, cy - 40, 240, 200)).save(QString::fromStdString(vorlix::test::ArtifactDir() + "/webcam-preview.png"));

  // Dragging the picture moves the window.
  const QPoint before = w->geometry().topLeft();
  // Presses at the picture centre, moves 50 px left and 100 px down, then 10 px further each way,
  // and releases.
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove " + std::to_string(cx + 80) + " " + std::to_string(cy + 60) +
                                    " mousedown 1 mousemove " + std::to_string(cx + 30) + " " + std::to_string(cy + 160) +
                                    " mousemove " + std::to_string(cx + 20) + " " + std::to_string(cy + 170) + " mouseup 1"));
  // Only a change of position is checked, not its exact size.
  EXPECT_TRUE(SpinUntil([&] { return w->geometry().topLeft() != before; }, 5000));

  // Resizing refits the video to the client area.
  w->resize(w->width() + 100, w->height() + 60);
  ASSERT_TRUE(SpinUntil([&] {
    RECT dest{};
    CPlayer *p = preview.m_pPlayer;
    // No player or display control yet, or a failed query, means the test keeps polling.
    if (!p || !p->m_pDisplayControl || FAILED(p->m_pDisplayControl->GetVideoPosition(nullptr, &dest))) return false;
    const QRect c = w->ClientRect();
    // The destination rectangle must match the enlarged client area exactly.
    return dest.right - dest.left == c.width() && dest.bottom - dest.top == c.height();
  }, 5000));

  // Closing frees the camera: its source is shut down once, at once.
  EXPECT_EQ(shutdowns, 0);
  // Close must shut the source down before it returns, so the count reads 1 at once.
  preview.Close();
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(preview.m_pPlayer, nullptr);
  EXPECT_EQ(g_ppWebcamPlayer, nullptr);
  EXPECT_FALSE(fw::IsWindow(xid ? preview.m_hWnd : nullptr));
}

}  // namespace
