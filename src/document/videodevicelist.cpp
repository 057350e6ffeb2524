#include "document/videodevicelist.h"

void CVideoDeviceList::Clear() {
  for (UINT32 i = 0; i < m_nCount; ++i) {
    if (m_ppDevices[i]) m_ppDevices[i]->Release();
  }
  delete[] m_ppDevices;
  m_ppDevices = nullptr;
  m_nCount = 0;
}

HRESULT CVideoDeviceList::Enumerate() {
  // No video capture back end is wired in yet: the list is empty, which every user of it handles
  // (no webcam menu entries, m_nWebcamId falls back to -1).
  Clear();
  return S_OK;
}

void CVideoDeviceList::Assign(IUnknown *const *devices, UINT32 count) {
  Clear();
  if (count == 0) return;
  m_ppDevices = new IUnknown *[count];
  for (UINT32 i = 0; i < count; ++i) {
    m_ppDevices[i] = devices[i];
    if (m_ppDevices[i]) m_ppDevices[i]->AddRef();
  }
  m_nCount = count;
}
