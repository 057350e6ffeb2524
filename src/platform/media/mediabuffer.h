#pragma once
// Memory buffers that samples carry: a block of maxLength bytes of which the first currentLength
// hold data. Lock hands out the data pointer; locks nest and each Lock needs one Unlock. The
// methods are virtual so that a buffer can also wrap memory owned elsewhere. Thread-safe.
#include "platform/base/com.h"
#include "platform/media/mediaguids.h"

#include <mutex>

namespace platform::media {

class MediaBuffer : public RefCounted<IUnknown> {
 public:
  // maxLength bytes, 64-byte aligned, current length 0. Null when the memory cannot be had.
  static ComPtr<MediaBuffer> Create(DWORD maxLength);

  HRESULT QueryInterface(REFIID riid, void **ppv) override;

  virtual HRESULT Lock(BYTE **data, DWORD *maxLength, DWORD *currentLength);
  // MF_E_INVALIDREQUEST when the buffer is not locked.
  virtual HRESULT Unlock();
  virtual HRESULT GetCurrentLength(DWORD *length) const;
  // E_INVALIDARG when length exceeds the maximum length.
  virtual HRESULT SetCurrentLength(DWORD length);
  virtual HRESULT GetMaxLength(DWORD *length) const;

 protected:
  MediaBuffer(BYTE *data, DWORD maxLength);
  ~MediaBuffer() override;

  mutable std::mutex m_lock;
  BYTE *m_data = nullptr;
  DWORD m_cbMax = 0;
  DWORD m_cbCurrent = 0;
  int m_nLocks = 0;
};

// A memory buffer of maxLength bytes (E_OUTOFMEMORY when it cannot be allocated).
HRESULT CreateMemoryBuffer(DWORD maxLength, MediaBuffer **out);
// A buffer over length bytes that the caller owns and keeps alive, unchanged in place, for as
// long as the buffer exists; its current length is length. Nothing is allocated for the data.
HRESULT CreateWrappedBuffer(BYTE *data, DWORD length, MediaBuffer **out);
// How many buffers with memory of their own were made in this process (any thread may ask):
// measurements and tests use it to show that steady work allocates none.
LONGLONG MediaBufferAllocations();

}  // namespace platform::media
