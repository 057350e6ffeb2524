#pragma once
// The list of video capture devices (webcams) that the options record keeps as theApp.m_webcams;
// m_nWebcamId indexes it. User-interface thread only.
#include "platform/base/com.h"
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

class CVideoDeviceList {
 public:
  CVideoDeviceList() = default;
  ~CVideoDeviceList() { Clear(); }
  CVideoDeviceList(const CVideoDeviceList &) = delete;
  CVideoDeviceList &operator=(const CVideoDeviceList &) = delete;

  // Releases every device; the count becomes 0.
  void Clear();
  // Rebuilds the list from the system's video capture devices.
  HRESULT Enumerate();
  // Makes the devices the new list, adding a reference to each; used by device back ends and tests.
  void Assign(IUnknown *const *devices, UINT32 count);

  UINT32 Count() const { return m_nCount; }
  IUnknown *Device(UINT32 index) const { return index < m_nCount ? m_ppDevices[index] : nullptr; }

  UINT32 m_nCount = 0;
  IUnknown **m_ppDevices = nullptr;  // m_nCount owned references
};
