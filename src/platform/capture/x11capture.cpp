// X11 backend of the capture device: the root window read through MIT-SHM into a reused shared
// segment, the pointer from XFixes, DAMAGE to tell a still desktop ("no new frame"), and the RandR
// monitor list to notice a changed screen configuration ("access lost").
//
// The X root image is already upright: outputs report ROTATION_IDENTITY.
#include "platform/capture/duplication.h"

#include "platform/base/xcbreply.h"
#include "platform/screen/screen.h"
#include "platform/base/xconnect.h"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::capture {
namespace {

template <typename T>
using Reply = platform::XcbReply<T>;

LONGLONG Now100ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         100;
}

using Layout = std::vector<std::pair<RECT, bool>>;  // monitor rectangles (root) and primary flags

Layout LayoutFromReply(xcb_randr_get_monitors_reply_t *r) {
  Layout l;
  if (!r) return l;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem; xcb_randr_monitor_info_next(&it))
    l.emplace_back(RECT{it.data->x, it.data->y, LONG(it.data->x + it.data->width),
                        LONG(it.data->y + it.data->height)},
                   it.data->primary != 0);
  return l;
}

class X11Device;

class X11Staging final : public StagingImage {
 public:
  X11Staging(xcb_connection_t *conn, UINT w, UINT h) : m_conn(conn), m_width(w), m_height(h) {}
  ~X11Staging() override {
    if (m_seg) xcb_shm_detach(m_conn, m_seg);
    if (m_addr) shmdt(m_addr);
    xcb_flush(m_conn);
  }
  HRESULT Create() {
    const size_t bytes = size_t(m_width) * m_height * 4;
    const int id = shmget(IPC_PRIVATE, bytes ? bytes : 4, IPC_CREAT | 0600);
    if (id < 0) return E_OUTOFMEMORY;
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return E_OUTOFMEMORY;
    }
    m_addr = static_cast<BYTE *>(addr);
    const xcb_shm_seg_t seg = xcb_generate_id(m_conn);
    xcb_generic_error_t *err =
        xcb_request_check(m_conn, xcb_shm_attach_checked(m_conn, seg, uint32_t(id), 0));
    // Both sides are attached (or the server refused): the segment goes away with its last user.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
      std::free(err);
      return E_FAIL;
    }
    m_seg = seg;
    return S_OK;
  }
  UINT Width() const override { return m_width; }
  UINT Height() const override { return m_height; }
  HRESULT Map(MappedImage *mapped) override {
    mapped->pBits = m_addr;
    mapped->Pitch = int(m_width * 4);
    return S_OK;
  }
  void Unmap() override {}

  xcb_connection_t *m_conn;
  UINT m_width, m_height;
  BYTE *m_addr = nullptr;
  xcb_shm_seg_t m_seg = 0;
};

class X11Duplication final : public Duplication {
 public:
  X11Duplication(xcb_connection_t *conn, xcb_window_t root, const RECT &outputRoot, Layout layout,
                 bool useDamage, uint8_t damageEventBase)
      : m_conn(conn), m_root(root), m_outputRoot(outputRoot), m_layout(std::move(layout)),
        m_damageEventBase(damageEventBase) {
    if (useDamage) {
      m_damage = xcb_generate_id(conn);
      xcb_damage_create(conn, m_damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
      xcb_flush(conn);
    }
  }
  ~X11Duplication() override {
    if (m_damage) xcb_damage_destroy(m_conn, m_damage);
    xcb_flush(m_conn);
  }

  HRESULT AcquireNextFrame(UINT timeoutMs, FrameInfo *info) override {
    if (m_held) return DXGI_ERROR_INVALID_CALL;
    if (m_lost) return DXGI_ERROR_ACCESS_LOST;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Both requests go out together: one round trip per acquisition.
      auto monCookie = xcb_randr_get_monitors(m_conn, m_root, 1);
      auto curCookie = xcb_xfixes_get_cursor_image(m_conn);
      Reply<xcb_randr_get_monitors_reply_t> mons(
          xcb_randr_get_monitors_reply(m_conn, monCookie, nullptr));
      Reply<xcb_xfixes_get_cursor_image_reply_t> cur(
          xcb_xfixes_get_cursor_image_reply(m_conn, curCookie, nullptr));
      if (xcb_connection_has_error(m_conn) || !mons || LayoutFromReply(mons.get()) != m_layout) {
        m_lost = true;
        return DXGI_ERROR_ACCESS_LOST;
      }
      // Damage events were queued before the replies above: read them now.
      while (xcb_generic_event_t *ev = xcb_poll_for_event(m_conn)) {
        if ((ev->response_type & 0x7F) == m_damageEventBase + XCB_DAMAGE_NOTIFY) m_dirty = true;
        std::free(ev);
      }
      bool shapeChanged = false, pointerChanged = false;
      PointerPositionInfo pos;
      if (cur) {
        shapeChanged = m_first || cur->cursor_serial != m_serial;
        if (shapeChanged) {
          m_serial = cur->cursor_serial;
          const uint32_t *px = xcb_xfixes_get_cursor_image_cursor_image(cur.get());
          m_shape.assign(px, px + size_t(cur->width) * cur->height);
          m_shapeInfo.Type = POINTER_SHAPE_TYPE_COLOR;
          m_shapeInfo.Width = cur->width;
          m_shapeInfo.Height = cur->height;
          m_shapeInfo.Pitch = UINT(cur->width) * 4;
          m_shapeInfo.HotSpot = POINT{cur->xhot, cur->yhot};
        }
        const POINT hot{cur->x, cur->y};
        pos.Visible = PtInRect(m_outputRoot, hot) ? TRUE : FALSE;
        pos.Position = POINT{hot.x - cur->xhot - m_outputRoot.left, hot.y - cur->yhot - m_outputRoot.top};
        pointerChanged = shapeChanged || pos.Position != m_lastPointer.Position ||
                         pos.Visible != m_lastPointer.Visible;
      }
      // Until an image has been copied, every acquisition offers one: a new duplication always
      // has a first image to give, even on a still desktop.
      const bool imageChanged = !m_copied || m_dirty || !m_damage;
      if (imageChanged || pointerChanged) {
        if (m_dirty) {
          // Re-arm the report before the image is read, so later drawing raises a new event.
          xcb_damage_subtract(m_conn, m_damage, XCB_NONE, XCB_NONE);
          m_dirty = false;
        }
        *info = FrameInfo{};
        const LONGLONG now = Now100ns();
        if (imageChanged) {
          info->LastPresentTime = now;
          info->AccumulatedFrames = 1;
        }
        // The position comes with every frame (it is fresh from the same reply), so the caller
        // never has to ask for the pointer separately; the update time marks real changes.
        if (cur) info->PointerPosition = pos;
        if (pointerChanged) {
          info->LastMouseUpdateTime = now;
          m_lastPointer = pos;
        }
        if (shapeChanged) info->PointerShapeBufferSize = UINT(m_shape.size() * 4);
        m_first = false;
        m_held = true;
        return S_OK;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return DXGI_ERROR_WAIT_TIMEOUT;
      // Damage events wake us; the pointer and the layout are looked at again every 10 ms.
      pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
      ::poll(&p, 1, int(std::min<long long>(left.count(), 10)));
    }
  }

  HRESULT GetFramePointerShape(UINT bufferSize, void *buffer, UINT *required,
                               PointerShapeInfo *info) override {
    if (!m_held) return DXGI_ERROR_INVALID_CALL;
    const UINT need = UINT(m_shape.size() * 4);
    if (required) *required = need;
    if (bufferSize < need) return DXGI_ERROR_MORE_DATA;
    // XFixes gives ARGB words, premultiplied: in memory B, G, R, A, as the colour type wants.
    if (need) std::memcpy(buffer, m_shape.data(), need);
    *info = m_shapeInfo;
    return S_OK;
  }

  HRESULT CopyFrameRegion(const Box &box, StagingImage *dstImage) override {
    if (!m_held) return DXGI_ERROR_INVALID_CALL;
    auto *dst = dynamic_cast<X11Staging *>(dstImage);
    if (!dst || dst->m_conn != m_conn) return E_INVALIDARG;
    const UINT w = box.right - box.left, h = box.bottom - box.top;
    if (box.right < box.left || box.bottom < box.top || box.right > UINT(m_outputRoot.Width()) ||
        box.bottom > UINT(m_outputRoot.Height()) || w > dst->m_width || h > dst->m_height)
      return E_INVALIDARG;
    if (!w || !h) return S_OK;
    Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        m_conn,
        xcb_shm_get_image(m_conn, m_root, int16_t(m_outputRoot.left + LONG(box.left)),
                          int16_t(m_outputRoot.top + LONG(box.top)), uint16_t(w), uint16_t(h), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, dst->m_seg, 0),
        nullptr));
    if (!r) {
      // The area left the screen under us: the configuration changed.
      m_lost = true;
      return DXGI_ERROR_ACCESS_LOST;
    }
    m_copied = true;
    if (w < dst->m_width) {
      // The server packed the rows; spread them to the staging pitch, last row first.
      for (UINT y = h; y-- > 1;)
        std::memmove(dst->m_addr + size_t(y) * dst->m_width * 4, dst->m_addr + size_t(y) * w * 4,
                     size_t(w) * 4);
    }
    return S_OK;
  }

  HRESULT ReleaseFrame() override {
    if (!m_held) return DXGI_ERROR_INVALID_CALL;
    m_held = false;
    return S_OK;
  }

 private:
  xcb_connection_t *m_conn;
  xcb_window_t m_root;
  RECT m_outputRoot;  // the output in root coordinates
  Layout m_layout;    // the monitor layout this duplication was made for
  uint8_t m_damageEventBase;
  xcb_damage_damage_t m_damage = 0;
  bool m_first = true, m_copied = false, m_held = false, m_lost = false, m_dirty = false;
  uint32_t m_serial = 0;
  std::vector<uint32_t> m_shape;
  PointerShapeInfo m_shapeInfo;
  PointerPositionInfo m_lastPointer;
};

class X11Device final : public Device {
 public:
  explicit X11Device(bool useDamage) : m_useDamage(useDamage) {}
  ~X11Device() override {
    if (m_conn) xcb_disconnect(m_conn);
  }

  HRESULT Open() {
    int screenNum = 0;
    m_conn = platform::ConnectX(nullptr, &screenNum);
    if (!m_conn || xcb_connection_has_error(m_conn)) return DXGI_ERROR_UNSUPPORTED;
    const xcb_setup_t *setup = xcb_get_setup(m_conn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return DXGI_ERROR_UNSUPPORTED;
    m_root = it.data->root;
    // The image is read as 32-bit pixels B, G, R, X: depth 24 or 32 at 32 bits per pixel.
    bool bpp32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == it.data->root_depth) bpp32 = f.data->bits_per_pixel == 32;
    if (!bpp32 || (it.data->root_depth != 24 && it.data->root_depth != 32)) return DXGI_ERROR_UNSUPPORTED;
    for (const xcb_extension_t *ext : {&xcb_shm_id, &xcb_xfixes_id, &xcb_randr_id, &xcb_damage_id}) {
      const xcb_query_extension_reply_t *e = xcb_get_extension_data(m_conn, const_cast<xcb_extension_t *>(ext));
      if (!e || !e->present) return DXGI_ERROR_UNSUPPORTED;
    }
    m_damageEventBase = xcb_get_extension_data(m_conn, &xcb_damage_id)->first_event;
    Reply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(m_conn, xcb_shm_query_version(m_conn), nullptr));
    Reply<xcb_xfixes_query_version_reply_t> fx(
        xcb_xfixes_query_version_reply(m_conn, xcb_xfixes_query_version(m_conn, 4, 0), nullptr));
    Reply<xcb_randr_query_version_reply_t> rr(
        xcb_randr_query_version_reply(m_conn, xcb_randr_query_version(m_conn, 1, 5), nullptr));
    Reply<xcb_damage_query_version_reply_t> dm(
        xcb_damage_query_version_reply(m_conn, xcb_damage_query_version(m_conn, 1, 1), nullptr));
    if (!shm || !fx || !rr || !dm) return DXGI_ERROR_UNSUPPORTED;
    if (rr->major_version < 1 || (rr->major_version == 1 && rr->minor_version < 5)) return DXGI_ERROR_UNSUPPORTED;
    return S_OK;
  }

  HRESULT EnumOutputs(UINT index, OutputDesc *desc) override {
    if (index == 0 || m_monitors.empty()) {
      HRESULT hr = QueryMonitors();
      if (FAILED(hr)) return hr;
    }
    if (index >= m_monitors.size()) return DXGI_ERROR_NOT_FOUND;
    const auto &m = m_monitors[index];
    desc->DeviceName = m.name;
    desc->DesktopCoordinates = m.rcMonitor;
    desc->AttachedToDesktop = TRUE;
    desc->Rotation = ROTATION_IDENTITY;
    return S_OK;
  }

  // Duplicates output `index` as the last EnumOutputs listed it: the caller chose the index from
  // that list. When the layout changed since, the duplication's first acquisition says so
  // (access lost) instead of duplicating a different monitor.
  HRESULT DuplicateOutput(UINT index, std::unique_ptr<Duplication> *out) override {
    if (m_monitors.empty()) {
      HRESULT hr = QueryMonitors();
      if (FAILED(hr)) return hr;
    }
    if (index >= m_monitors.size()) return DXGI_ERROR_NOT_FOUND;
    out->reset(new X11Duplication(m_conn, m_root, m_monitors[index].rcRoot, m_layout, m_useDamage,
                                  m_damageEventBase));
    return S_OK;
  }

  HRESULT CreateStagingImage(UINT width, UINT height, std::unique_ptr<StagingImage> *out) override {
    if (!width || !height || width > 32767 || height > 32767) return E_INVALIDARG;
    auto img = std::make_unique<X11Staging>(m_conn, width, height);
    HRESULT hr = img->Create();
    if (FAILED(hr)) return hr;
    *out = std::move(img);
    return S_OK;
  }

 private:
  // Reads the monitors with their virtual and root rectangles, and the layout that later
  // acquisitions compare against. Both come from separate queries, so they are read until they
  // agree (a layout change in between would otherwise go unnoticed).
  HRESULT QueryMonitors() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::vector<screen::Monitor> mons;
      HRESULT hr = screen::EnumMonitors(&mons);
      if (FAILED(hr)) return hr;
      Reply<xcb_randr_get_monitors_reply_t> r(
          xcb_randr_get_monitors_reply(m_conn, xcb_randr_get_monitors(m_conn, m_root, 1), nullptr));
      if (!r) return DXGI_ERROR_ACCESS_LOST;
      Layout layout = LayoutFromReply(r.get());
      Layout seen;
      for (const auto &m : mons) seen.emplace_back(m.rcRoot, m.primary);
      m_layout = std::move(layout);
      m_monitors = std::move(mons);
      if (seen == m_layout) break;
    }
    return S_OK;
  }

  bool m_useDamage;
  xcb_connection_t *m_conn = nullptr;
  xcb_window_t m_root = 0;
  uint8_t m_damageEventBase = 0;
  std::vector<screen::Monitor> m_monitors;
  Layout m_layout;
};

std::mutex g_factoryMutex;
DeviceFactory g_factory;

}  // namespace

HRESULT CreateX11Device(std::unique_ptr<Device> *out, bool useDamage) {
  auto dev = std::make_unique<X11Device>(useDamage);
  HRESULT hr = dev->Open();
  if (FAILED(hr)) return hr;
  *out = std::move(dev);
  return S_OK;
}

HRESULT CreateDevice(DriverType type, std::unique_ptr<Device> *out) {
  DeviceFactory factory;
  {
    std::lock_guard lock(g_factoryMutex);
    factory = g_factory;
  }
  if (factory) return factory(type, out);
  return CreateX11Device(out, true);
}

void SetDeviceFactoryForTest(DeviceFactory factory) {
  std::lock_guard lock(g_factoryMutex);
  g_factory = std::move(factory);
}

}  // namespace platform::capture
