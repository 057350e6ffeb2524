// The monitor list, the two audio-endpoint lists and the executable's location.
#include "app/vorlixapp.h"

#include "platform/audio/coreaudio.h"
#include "platform/base/module.h"
#include "platform/screen/screen.h"

namespace {

// Called once per monitor: appends its rectangle and asks for the next one.
BOOL MonitorEnumProc(const RECT *rcMonitor, std::vector<RECT> *monitors) {
  // Always returns TRUE, so the loop in EnumMonitors takes every monitor.
  monitors->push_back(*rcMonitor);
  return TRUE;
}

}  // namespace

void CVorlixApp::EnumMonitors() {
  // Swapping with an empty vector releases the old capacity as well as the contents.
  std::vector<RECT>().swap(m_arrMonitors);
  std::vector<platform::screen::Monitor> monitors;
  platform::screen::EnumMonitors(&monitors);  // no display: no monitors, handled below
  for (const auto &m : monitors)
    if (!MonitorEnumProc(&m.rcMonitor, &m_arrMonitors)) break;
  // With no monitors found, one rectangle at the origin with the primary screen's size stands in.
  if (m_arrMonitors.empty()) {
    const SIZE primary = platform::screen::PrimaryScreenSize();
    m_arrMonitors.push_back(RECT{0, 0, primary.cx, primary.cy});
  }
  // Indices can change when the list is rebuilt, so the record monitor is looked up again.
  FindRecordMonitor();
}

void CVorlixApp::FindRecordMonitor() {
  m_nMonitorIndex = -1;
  for (size_t i = 0; i < m_arrMonitors.size(); ++i) {
    // Needs exact equality: a record rectangle covering only part of a monitor leaves the index at
    // -1.
    if (m_arrMonitors[i] == m_rcRecord) {
      m_nMonitorIndex = int(i);
      break;
    }
  }
}

HRESULT EnumAudioDevices(std::vector<MYAUDIO_DEVICE_DATA> &devices, EDataFlow flow) {
  // The list is emptied first. On any failed call the HRESULT is returned, and the devices read so
  // far stay in the list.
  std::vector<MYAUDIO_DEVICE_DATA>().swap(devices);
  namespace audio = platform::audio;
  platform::ComPtr<audio::DeviceEnumerator> enumerator;
  HRESULT hr = audio::CreateDeviceEnumerator(&enumerator);
  if (FAILED(hr)) return hr;
  platform::ComPtr<audio::DeviceCollection> collection;
  // Only active endpoints are listed.
  hr = enumerator->EnumAudioEndpoints(audio::EDataFlow(int(flow)), audio::DEVICE_STATE_ACTIVE, &collection);
  if (FAILED(hr)) return hr;
  UINT count = 0;
  hr = collection->GetCount(&count);
  if (FAILED(hr)) return hr;
  for (UINT i = 0; i < count; ++i) {
    platform::ComPtr<audio::Device> device;
    hr = collection->Item(i, &device);
    if (FAILED(hr)) return hr;
    std::string id;
    hr = device->GetId(&id);
    if (FAILED(hr)) return hr;
    QString name;  // an endpoint without a name keeps the empty text
    hr = device->GetFriendlyName(&name);
    if (FAILED(hr)) return hr;
    devices.push_back(MYAUDIO_DEVICE_DATA{QString::fromStdString(id), name});
  }
  return S_OK;
}

QString GetModulePath() { return platform::ModuleFileName(); }

QString GetModuleFolder() {
  const QString path = GetModulePath();
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  // The result keeps the trailing slash: "/opt/vorlix/vorlix" gives "/opt/vorlix/". A path with no
  // slash gives an empty string.
  return slash < 0 ? QString() : path.left(slash + 1);
}
