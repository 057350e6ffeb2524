/*
 * Implements Sample on top of the Attributes base. It keeps an optional time and duration, flags,
 * and an ordered vector of buffer references, all guarded by m_lock. Each accessor holds the lock
 * for its whole body, and TotalLength runs only inside it. ConvertToContiguousBuffer and
 * CopyToBuffer both gather buffer contents in list order. The first replaces the list with one
 * joined buffer; the second copies into the caller's buffer.
 */
#include "platform/media/sample.h"

#include <cstring>

namespace platform::media {

namespace {

// The bytes the buffers hold together (their current lengths); the caller holds the sample's lock.
DWORD TotalLength(const std::vector<ComPtr<MediaBuffer>> &buffers) {
  DWORD total = 0;
  for (const auto &b : buffers) {
    DWORD n = 0;
    b->GetCurrentLength(&n);
    total += n;
  }
  return total;
}

}  // namespace

ComPtr<Sample> Sample::Create() { return ComPtr<Sample>::Adopt(new Sample()); }

Sample::~Sample() = default;

HRESULT Sample::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  // Only the sample interface is answered here; every other IID, IID_IUnknown included, goes to
  // the Attributes base.
  if (riid == IID_MediaSample) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  return Attributes::QueryInterface(riid, ppv);
}

HRESULT Sample::GetSampleTime(LONGLONG *time) const {
  if (!time) return E_POINTER;
  std::lock_guard lock(m_lock);
  // An empty optional means the time was never set. A stored value of 0 is returned as a valid
  // time.
  if (!m_time) return MF_E_NO_SAMPLE_TIMESTAMP;
  *time = *m_time;
  return S_OK;
}

HRESULT Sample::SetSampleTime(LONGLONG time) {
  std::lock_guard lock(m_lock);
  m_time = time;
  return S_OK;
}

HRESULT Sample::GetSampleDuration(LONGLONG *duration) const {
  if (!duration) return E_POINTER;
  std::lock_guard lock(m_lock);
  if (!m_duration) return MF_E_NO_SAMPLE_DURATION;
  *duration = *m_duration;
  return S_OK;
}

HRESULT Sample::SetSampleDuration(LONGLONG duration) {
  std::lock_guard lock(m_lock);
  m_duration = duration;
  return S_OK;
}

HRESULT Sample::GetSampleFlags(DWORD *flags) const {
  if (!flags) return E_POINTER;
  std::lock_guard lock(m_lock);
  *flags = m_flags;
  return S_OK;
}

HRESULT Sample::SetSampleFlags(DWORD flags) {
  std::lock_guard lock(m_lock);
  m_flags = flags;
  return S_OK;
}

HRESULT Sample::AddBuffer(MediaBuffer *buffer) {
  if (!buffer) return E_POINTER;
  std::lock_guard lock(m_lock);
  // The sample keeps its own reference to each buffer. Adding the same buffer twice lists it
  // twice.
  m_buffers.emplace_back(buffer);
  return S_OK;
}

HRESULT Sample::GetBufferCount(DWORD *count) const {
  if (!count) return E_POINTER;
  std::lock_guard lock(m_lock);
  *count = DWORD(m_buffers.size());
  return S_OK;
}

HRESULT Sample::GetBufferByIndex(DWORD index, MediaBuffer **buffer) const {
  if (!buffer) return E_POINTER;
  std::lock_guard lock(m_lock);
  if (index >= m_buffers.size()) {
    *buffer = nullptr;
    return E_INVALIDARG;
  }
  *buffer = ComPtr<MediaBuffer>(m_buffers[index]).Detach();
  return S_OK;
}

HRESULT Sample::RemoveBufferByIndex(DWORD index) {
  // removed is declared before the lock guard, so it is destroyed after the lock is released. If
  // this was the buffer's last reference, the buffer is freed outside m_lock.
  ComPtr<MediaBuffer> removed;
  std::lock_guard lock(m_lock);
  if (index >= m_buffers.size()) return E_INVALIDARG;
  removed = std::move(m_buffers[index]);
  m_buffers.erase(m_buffers.begin() + index);
  return S_OK;
}

HRESULT Sample::RemoveAllBuffers() {
  // For the same reason, the old buffers are released only after the lock is gone.
  std::vector<ComPtr<MediaBuffer>> old;
  std::lock_guard lock(m_lock);
  old.swap(m_buffers);
  return S_OK;
}

HRESULT Sample::GetTotalLength(DWORD *length) const {
  if (!length) return E_POINTER;
  std::lock_guard lock(m_lock);
  *length = TotalLength(m_buffers);
  return S_OK;
}

HRESULT Sample::ConvertToContiguousBuffer(MediaBuffer **buffer) {
  if (!buffer) return E_POINTER;
  *buffer = nullptr;
  std::lock_guard lock(m_lock);
  if (m_buffers.empty()) return E_UNEXPECTED;
  // With exactly one buffer, that same object is returned and the list is left unchanged.
  if (m_buffers.size() == 1) {
    *buffer = ComPtr<MediaBuffer>(m_buffers[0]).Detach();
    return S_OK;
  }
  const DWORD total = TotalLength(m_buffers);
  // Example: buffers with current lengths 100 and 60 give a 160-byte joined buffer.
  ComPtr<MediaBuffer> joined = MediaBuffer::Create(total);
  if (!joined) return E_OUTOFMEMORY;
  BYTE *dst = nullptr;
  joined->Lock(&dst, nullptr, nullptr);
  DWORD at = 0;
  for (const auto &b : m_buffers) {
    BYTE *src = nullptr;
    DWORD n = 0;
    HRESULT hr = b->Lock(&src, nullptr, &n);
    // If a buffer fails to lock, the sample keeps its original buffers and the partly filled
    // joined buffer is discarded.
    if (FAILED(hr)) {
      joined->Unlock();
      return hr;
    }
    // Copies go in list order: with lengths 100 and 60, the second buffer's data lands at offset
    // 100.
    std::memcpy(dst + at, src, n);
    at += n;
    b->Unlock();
  }
  joined->Unlock();
  joined->SetCurrentLength(total);
  // The joined buffer replaces all the originals, so later calls take the one-buffer path.
  m_buffers.clear();
  m_buffers.push_back(joined);
  *buffer = joined.Detach();
  return S_OK;
}

HRESULT Sample::CopyToBuffer(MediaBuffer *dest) const {
  if (!dest) return E_POINTER;
  std::lock_guard lock(m_lock);
  const DWORD total = TotalLength(m_buffers);
  BYTE *dst = nullptr;
  DWORD cbMax = 0;
  HRESULT hr = dest->Lock(&dst, &cbMax, nullptr);
  if (FAILED(hr)) return hr;
  // The fit is checked against the destination's maximum length before any byte is copied.
  if (total > cbMax) {
    dest->Unlock();
    return E_INVALIDARG;
  }
  DWORD at = 0;
  for (const auto &b : m_buffers) {
    BYTE *src = nullptr;
    DWORD n = 0;
    // A buffer that fails to lock is skipped, so the length set below can be less than total.
    if (SUCCEEDED(b->Lock(&src, nullptr, &n))) {
      std::memcpy(dst + at, src, n);
      at += n;
      b->Unlock();
    }
  }
  dest->Unlock();
  // The current length records the bytes actually copied.
  return dest->SetCurrentLength(at);
}

HRESULT CreateSample(Sample **out) {
  if (!out) return E_POINTER;
  *out = Sample::Create().Detach();
  return S_OK;
}

}  // namespace platform::media
