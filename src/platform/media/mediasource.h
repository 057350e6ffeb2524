#pragma once
// Media sources and their streams as a player drives them: a source is started, paused, stopped
// and shut down, reports through its event queue (MESourceStarted, MENewStream, ...), and each of
// its streams answers RequestSample with an MEMediaSample event carrying a Sample.
#include "platform/media/eventqueue.h"

namespace platform::media {

class PresentationDescriptor;
class StreamDescriptor;

constexpr IID IID_IMFMediaSource = MakeGuid(0x279a808d, 0xaec7, 0x40c8, 0x9c, 0x6b, 0xa6, 0xb4, 0x92, 0xc7, 0x8a, 0x66);
constexpr IID IID_IMFMediaStream = MakeGuid(0xD182108F, 0x4EC6, 0x443f, 0xAA, 0x42, 0xA7, 0x11, 0x06, 0xEC, 0x82, 0x5F);

// Characteristics.
constexpr DWORD MFMEDIASOURCE_IS_LIVE = 0x1;
constexpr DWORD MFMEDIASOURCE_CAN_SEEK = 0x2;
constexpr DWORD MFMEDIASOURCE_CAN_PAUSE = 0x4;

struct IMFMediaSource : IMFMediaEventGenerator {
  virtual HRESULT GetCharacteristics(DWORD *pdwCharacteristics) = 0;
  virtual HRESULT CreatePresentationDescriptor(PresentationDescriptor **ppPresentationDescriptor) = 0;
  // pguidTimeFormat null or GUID_NULL (100 ns); pvarStartPosition VT_EMPTY (go on) or VT_I8.
  virtual HRESULT Start(PresentationDescriptor *pPresentationDescriptor, const GUID *pguidTimeFormat,
                        const PROPVARIANT *pvarStartPosition) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Shutdown() = 0;
};

struct IMFMediaStream : IMFMediaEventGenerator {
  virtual HRESULT GetMediaSource(IMFMediaSource **ppMediaSource) = 0;
  virtual HRESULT GetStreamDescriptor(StreamDescriptor **ppStreamDescriptor) = 0;
  // pToken may be null; it comes back on the answering sample as MFSampleExtension_Token.
  virtual HRESULT RequestSample(IUnknown *pToken) = 0;
};

}  // namespace platform::media
