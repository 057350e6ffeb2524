#pragma once
// Video capture devices (webcams) and the live sources they activate into.
//
// MFEnumDeviceSources lists the V4L2 capture nodes libavdevice finds, by node number (friendly
// name = the driver's card name). Activating a device opens it through libavdevice in its current
// format, converted to RGB32, as a live media source with one video stream; the device stays open
// (and busy) until the source is shut down.
//
// VORLIX_TEST_WEBCAM replaces the system's list: "fake" gives no devices, "fake:<name>[;<name>...]"
// one device per name, each an FFmpeg lavfi picture read the same way: 640x480 at 30 fps, the
// left half red and the right half blue.
//
// Threads: enumeration and activation on any thread; a source's reader thread decodes frames and
// answers sample requests as frames arrive (a live source paces itself).
#include "platform/media/descriptors.h"
#include "platform/media/mediasource.h"

#include <QString>

#include <functional>

inline constexpr IID IID_IMFActivate = platform::media::MediaGuid(60, platform::media::kGroupInterface);

namespace platform::media {

// An object that makes another on demand (a capture device, a renderer). The attributes describe it.
class IMFActivate : public Attributes {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  // Makes (or returns the already made) object. For a capture device: IID_IMFMediaSource.
  virtual HRESULT ActivateObject(REFIID riid, void **ppv) = 0;
  // Shuts the made object down and forgets it.
  virtual HRESULT ShutdownObject() = 0;
  // Forgets the made object without shutting it down.
  virtual HRESULT DetachObject() = 0;

 protected:
  IMFActivate() = default;
};

// Fills *pppSourceActivate with an array (CoTaskMemAlloc) of *pcSourceActivate references. Only
// MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID is known; other types give an empty list.
HRESULT MFEnumDeviceSources(Attributes *pAttributes, IMFActivate ***pppSourceActivate, UINT32 *pcSourceActivate);

void *CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void *p);

// A device that activates into FFmpeg input `url` of input format `format` ("video4linux2",
// "lavfi").
ComPtr<IMFActivate> CreateCaptureDeviceActivate(const QString &name, const QString &format, const QString &url);
// The lavfi graph of a fake webcam (640x480, 30 fps, left half red, right half blue, real time).
QString FakeWebcamGraph();

// Tests: replaces the enumeration (null restores it).
using DeviceEnumerator = std::function<std::vector<ComPtr<IMFActivate>>()>;
void SetDeviceEnumeratorForTest(DeviceEnumerator enumerator);

}  // namespace platform::media
