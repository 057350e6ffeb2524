/*
 * Keeps a counted array, allocated with CoTaskMemAlloc, of capture-device activation objects, each
 * non-null entry holding one reference. Enumerate and Assign both call Clear first, so the old
 * references and array are released before a new list replaces them.
 */
#include "document/videodevicelist.h"

using namespace platform::media;

void CVideoDeviceList::Clear() {
  for (UINT32 i = 0; i < m_nCount; ++i) {
    if (m_ppDevices[i]) m_ppDevices[i]->Release();
  }
  CoTaskMemFree(m_ppDevices);
  m_ppDevices = nullptr;
  m_nCount = 0;
}

HRESULT CVideoDeviceList::Enumerate() {
  Clear();
  auto attributes = Attributes::Create(1);
  HRESULT hr = attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  if (FAILED(hr)) return hr;
  // The call allocates the array and sets the count itself.
  return MFEnumDeviceSources(attributes.Get(), &m_ppDevices, &m_nCount);
}

void CVideoDeviceList::Assign(IMFActivate *const *devices, UINT32 count) {
  Clear();
  // An empty input leaves the list as cleared: null array, count 0.
  if (count == 0) return;
  m_ppDevices = static_cast<IMFActivate **>(CoTaskMemAlloc(sizeof(IMFActivate *) * count));
  for (UINT32 i = 0; i < count; ++i) {
    m_ppDevices[i] = devices[i];
    if (m_ppDevices[i]) m_ppDevices[i]->AddRef();
  }
  m_nCount = count;
}

QString CVideoDeviceList::Name(UINT32 index) const {
  QString name;
  if (index < m_nCount && m_ppDevices[index]) m_ppDevices[index]->GetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &name);
  return name;
}
