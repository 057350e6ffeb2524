#pragma once
// The audio resampler transform: converts 16-bit PCM between sample rates and channel counts
// (libswresample). One input stream and one output stream (id 0). Fed one input sample at a time;
// ProcessOutput then hands out converted frames until it answers MF_E_TRANSFORM_NEED_MORE_INPUT.
// Frames held back by the filter come out with later input (nothing is drained mid-stream).
//
// Fixed settings: 16-bit interleaved in and out, filter length 2 x the half filter length (60 by
// default), and a pinned channel matrix: mono is copied to left and right at full level, stereo to
// mono is the average, other layouts use the library's standard downmix normalised so that it
// cannot clip. One thread at a time.
#include "platform/media/mediatype.h"
#include "platform/media/sample.h"

struct SwrContext;

namespace platform::media {

// Messages of ProcessMessage.
enum MFT_MESSAGE_TYPE : UINT32 {
  MFT_MESSAGE_COMMAND_FLUSH = 0x00000000,
  MFT_MESSAGE_COMMAND_DRAIN = 0x00000001,
  MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
  MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
  MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
  MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
};
constexpr DWORD MFT_INPUT_STATUS_ACCEPT_DATA = 0x1;

struct MFT_OUTPUT_DATA_BUFFER {
  DWORD dwStreamID = 0;
  Sample *pSample = nullptr;  // supplied by the caller; the transform fills its first buffer
  DWORD dwStatus = 0;
  IUnknown *pEvents = nullptr;
};

class AudioResampler : public RefCounted<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override;

  // PCM 16-bit types only (MF_E_INVALIDMEDIATYPE otherwise); MF_E_INVALIDSTREAMNUMBER for a
  // stream other than 0.
  HRESULT SetInputType(DWORD streamId, MediaType *type, DWORD flags);
  HRESULT SetOutputType(DWORD streamId, MediaType *type, DWORD flags);
  HRESULT SetHalfFilterLength(LONG length);  // 1..128
  HRESULT ProcessMessage(MFT_MESSAGE_TYPE message, std::uintptr_t param);
  // MFT_INPUT_STATUS_ACCEPT_DATA while no input waits for ProcessOutput.
  HRESULT GetInputStatus(DWORD streamId, DWORD *flags);
  // MF_E_NOTACCEPTING while earlier input waits; MF_E_TRANSFORM_TYPE_NOT_SET before both types.
  HRESULT ProcessInput(DWORD streamId, Sample *sample, DWORD flags);
  // Fills the caller's sample buffer with as many whole output frames as fit.
  HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers, DWORD *status);

 protected:
  friend HRESULT CreateAudioResampler(AudioResampler **out);
  AudioResampler() = default;
  ~AudioResampler() override;

 private:
  HRESULT EnsureContext();
  void FreeContext();

  WAVEFORMATEX m_in{};
  WAVEFORMATEX m_out{};
  bool m_haveIn = false;
  bool m_haveOut = false;
  LONG m_halfFilter = 60;
  SwrContext *m_swr = nullptr;
  ComPtr<Sample> m_pending;  // input not yet converted
};

HRESULT CreateAudioResampler(AudioResampler **out);

}  // namespace platform::media
