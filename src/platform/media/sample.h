#pragma once
// Samples: a time, a duration, an ordered list of buffers and attributes (clean point,
// discontinuity, ...). Times are 100 ns units. Thread-safe.
#include "platform/media/attributes.h"
#include "platform/media/mediabuffer.h"

#include <optional>

namespace platform::media {

class Sample : public Attributes {
 public:
  static ComPtr<Sample> Create();

  HRESULT QueryInterface(REFIID riid, void **ppv) override;

  // MF_E_NO_SAMPLE_TIMESTAMP / MF_E_NO_SAMPLE_DURATION while never set.
  HRESULT GetSampleTime(LONGLONG *time) const;
  HRESULT SetSampleTime(LONGLONG time);
  HRESULT GetSampleDuration(LONGLONG *duration) const;
  HRESULT SetSampleDuration(LONGLONG duration);
  HRESULT GetSampleFlags(DWORD *flags) const;
  HRESULT SetSampleFlags(DWORD flags);

  HRESULT AddBuffer(MediaBuffer *buffer);
  HRESULT GetBufferCount(DWORD *count) const;
  // E_INVALIDARG for an index past the end.
  HRESULT GetBufferByIndex(DWORD index, MediaBuffer **buffer) const;
  HRESULT RemoveBufferByIndex(DWORD index);
  HRESULT RemoveAllBuffers();
  // Sum of the buffers' current lengths.
  HRESULT GetTotalLength(DWORD *length) const;
  // The one buffer when there is exactly one; otherwise the buffers' data joined into a new buffer
  // that then replaces them in the sample. E_UNEXPECTED for a sample without buffers.
  HRESULT ConvertToContiguousBuffer(MediaBuffer **buffer);
  // Copies the data of all buffers into dest and sets its current length; E_INVALIDARG when it does
  // not fit.
  HRESULT CopyToBuffer(MediaBuffer *dest) const;

 protected:
  Sample() = default;
  ~Sample() override;

 private:
  std::optional<LONGLONG> m_time;
  std::optional<LONGLONG> m_duration;
  DWORD m_flags = 0;
  std::vector<ComPtr<MediaBuffer>> m_buffers;
};

HRESULT CreateSample(Sample **out);

}  // namespace platform::media
