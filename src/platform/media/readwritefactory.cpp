/*
 * Hands out the process-wide read-write factory and the fixed list of AAC encoder types.
 * CreateReadWriteClassFactory returns the factory installed by SetReadWriteClassFactoryForTests,
 * or else a new DefaultFactory. One mutex guards both the install and the lookup, so they can run
 * on different threads. The base class's two creation methods only forward to the free platform
 * functions, so DefaultFactory adds nothing, while a test factory overrides them.
 */
#include "platform/media/readwritefactory.h"

#include <mutex>

namespace platform::media {

HRESULT ReadWriteClassFactory::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ReadWriteClassFactory) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT ReadWriteClassFactory::CreateSourceReaderFromURL(const QString &url, Attributes *attributes, SourceReader **out) {
  return platform::media::CreateSourceReaderFromURL(url, attributes, out);
}

HRESULT ReadWriteClassFactory::CreateSinkWriterFromURL(const QString &url, Attributes *attributes, SinkWriter **out) {
  // The free function's second argument is always passed as null, because this interface has no
  // way to supply it.
  return platform::media::CreateSinkWriterFromURL(url, nullptr, attributes, out);
}

namespace {
std::mutex g_factoryLock;
ComPtr<ReadWriteClassFactory> g_testFactory;  // guarded by g_factoryLock

class DefaultFactory final : public ReadWriteClassFactory {};
}  // namespace

HRESULT CreateReadWriteClassFactory(ReadWriteClassFactory **out) {
  if (!out) return E_POINTER;
  std::lock_guard g(g_factoryLock);
  if (g_testFactory) {
    *out = ComPtr<ReadWriteClassFactory>(g_testFactory).Detach();
    return S_OK;
  }
  *out = new DefaultFactory();
  return S_OK;
}

void SetReadWriteClassFactoryForTests(ReadWriteClassFactory *factory) {
  std::lock_guard g(g_factoryLock);
  g_testFactory = factory;
}

HRESULT TranscodeGetAudioOutputAvailableTypes(REFGUID subtype, DWORD, Attributes *,
                                              std::vector<ComPtr<MediaType>> *types) {
  if (!types) return E_POINTER;
  // The list is emptied first. An unknown subtype therefore leaves it empty, and an allocation
  // failure leaves only the types built before it.
  types->clear();
  if (subtype != MFAudioFormat_AAC) return MF_E_TOPO_CODEC_NOT_FOUND;
  // This builds 4 x 2 x 3 = 24 types, with channels varying fastest. Index 7 is 20,000 bytes per
  // second, 44,100 Hz, stereo.
  for (UINT32 bytesPerSecond : {24000u, 20000u, 16000u, 12000u})
    for (UINT32 rate : {44100u, 48000u})
      for (UINT32 channels : {1u, 2u, 6u}) {
        ComPtr<MediaType> t = MediaType::Create();
        if (!t) return E_OUTOFMEMORY;
        t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
        t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
        t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
        t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytesPerSecond);
        t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
        t->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 1);
        t->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0);
        t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
        types->push_back(std::move(t));
      }
  return S_OK;
}

}  // namespace platform::media
