#pragma once
// The list of video capture devices (webcams) that the options record keeps as theApp.m_webcams;
// m_nWebcamId indexes it. User-interface thread only.
#include "platform/media/videocapture.h"

#include <QString>

class CVideoDeviceList {
 public:
  CVideoDeviceList() = default;
  ~CVideoDeviceList() { Clear(); }
  CVideoDeviceList(const CVideoDeviceList &) = delete;
  CVideoDeviceList &operator=(const CVideoDeviceList &) = delete;

  // Releases every device; the count becomes 0.
  void Clear();
  // Rebuilds the list from the system's video capture devices, in the order they are listed.
  HRESULT Enumerate();
  // Makes the devices the new list, adding a reference to each; used by tests.
  void Assign(platform::media::IMFActivate *const *devices, UINT32 count);

  UINT32 Count() const { return m_nCount; }
  platform::media::IMFActivate *Device(UINT32 index) const { return index < m_nCount ? m_ppDevices[index] : nullptr; }
  // The device's friendly name (the webcam menu's item text); empty past the end.
  QString Name(UINT32 index) const;

  UINT32 m_nCount = 0;
  platform::media::IMFActivate **m_ppDevices = nullptr;  // m_nCount owned references (CoTaskMemAlloc)
};
