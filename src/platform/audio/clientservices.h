#pragma once
// Objects every audio backend builds the same way: the capture and render services of an audio
// client, which hand each call to the client that made them, what an endpoint knows of itself, and
// the fixed list of endpoints one enumeration found.
#include "platform/audio/coreaudio.h"

#include <string>
#include <utility>
#include <vector>

namespace platform::audio {

// The capture service of an audio client; keeps the client alive. Client provides
// NextPacketSize(frames), TakePacket(data, frames, flags, devicePosition) and
// ReleasePacket(frames). Packets carry no performance-counter time: qpcPosition is always 0.
template <typename Client>
class ForwardingCaptureClient : public AudioObject<CaptureClient> {
 public:
  explicit ForwardingCaptureClient(platform::ComPtr<Client> owner) : m_owner(std::move(owner)) {}
  HRESULT GetNextPacketSize(UINT32 *frames) override { return m_owner->NextPacketSize(frames); }
  HRESULT GetBuffer(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *devicePosition,
                    UINT64 *qpcPosition) override {
    if (qpcPosition) *qpcPosition = 0;
    return m_owner->TakePacket(data, frames, flags, devicePosition);
  }
  HRESULT ReleaseBuffer(UINT32 frames) override { return m_owner->ReleasePacket(frames); }

 private:
  platform::ComPtr<Client> m_owner;
};

// The render service of an audio client; keeps the client alive. Client provides
// RenderGetBuffer(frames, data) and RenderRelease(frames, flags).
template <typename Client>
class ForwardingRenderClient : public AudioObject<RenderClient> {
 public:
  explicit ForwardingRenderClient(platform::ComPtr<Client> owner) : m_owner(std::move(owner)) {}
  HRESULT GetBuffer(UINT32 frames, BYTE **data) override { return m_owner->RenderGetBuffer(frames, data); }
  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override { return m_owner->RenderRelease(frames, flags); }

 private:
  platform::ComPtr<Client> m_owner;
};

// An endpoint's id, name and flow, fixed when it was found; the backend supplies its state and
// its audio clients.
class EndpointDevice : public AudioObject<Device> {
 public:
  EndpointDevice(std::string id, QString name, EDataFlow flow)
      : m_id(std::move(id)), m_name(std::move(name)), m_flow(flow) {}
  HRESULT GetId(std::string *id) override {
    if (!id) return E_POINTER;
    *id = m_id;
    return S_OK;
  }
  HRESULT GetFriendlyName(QString *name) override {
    if (!name) return E_POINTER;
    *name = m_name;
    return S_OK;
  }
  EDataFlow Flow() const override { return m_flow; }

 private:
  const std::string m_id;
  const QString m_name;
  const EDataFlow m_flow;
};

// The endpoints one EnumAudioEndpoints call found, in its order.
class DeviceList : public AudioObject<DeviceCollection> {
 public:
  explicit DeviceList(std::vector<platform::ComPtr<Device>> devices) : m_devices(std::move(devices)) {}
  HRESULT GetCount(UINT *count) override {
    if (!count) return E_POINTER;
    *count = UINT(m_devices.size());
    return S_OK;
  }
  HRESULT Item(UINT index, Device **device) override {
    if (!device) return E_POINTER;
    if (index >= m_devices.size()) return E_INVALIDARG;
    *device = m_devices[index].Get();
    (*device)->AddRef();
    return S_OK;
  }

 private:
  std::vector<platform::ComPtr<Device>> m_devices;
};

}  // namespace platform::audio
