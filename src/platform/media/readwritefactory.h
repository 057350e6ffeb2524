#pragma once
// The read-write class factory: makes source readers and sink writers from file names. The media
// copier gets its reader and writer only through it, so a test can put a scripted reader (or a
// failing writer) in place of the real ones for the whole process.
//
// Thread rules: CreateReadWriteClassFactory and SetReadWriteClassFactoryForTests may be called
// from any thread; a factory's methods from any thread.
#include "platform/media/sinkwriter.h"
#include "platform/media/sourcereader.h"

namespace platform::media {

class ReadWriteClassFactory : public RefCounted<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  virtual HRESULT CreateSourceReaderFromURL(const QString &url, Attributes *attributes, SourceReader **out);
  virtual HRESULT CreateSinkWriterFromURL(const QString &url, Attributes *attributes, SinkWriter **out);
};

inline constexpr IID IID_ReadWriteClassFactory = MediaGuid(7, kGroupInterface);

// The factory in use: the one a test installed, else a new default one.
HRESULT CreateReadWriteClassFactory(ReadWriteClassFactory **out);
// Installs a factory for every later CreateReadWriteClassFactory; null restores the default.
void SetReadWriteClassFactoryForTests(ReadWriteClassFactory *factory);

// The encoder types the media layer offers for a compressed audio subtype, in a fixed order.
// For MFAudioFormat_AAC: 44,100 and 48,000 Hz x 1, 2 and 6 channels at 24,000, 20,000, 16,000 and
// 12,000 bytes per second, the highest byte rate first (all rates and channel counts of one byte
// rate before the next lower one); each type is complete (16 bits per sample, raw payload, block
// alignment 1). Other subtypes: MF_E_TOPO_CODEC_NOT_FOUND. flags and attributes are accepted for
// the caller's sake and change nothing.
HRESULT TranscodeGetAudioOutputAvailableTypes(REFGUID subtype, DWORD flags, Attributes *attributes,
                                              std::vector<ComPtr<MediaType>> *types);

}  // namespace platform::media
