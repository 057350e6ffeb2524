#include "platform/media/mediabuffer.h"

#include <cstdlib>
#include <new>

namespace platform::media {

namespace {
constexpr std::size_t kAlignment = 64;
}

MediaBuffer::MediaBuffer(BYTE *data, DWORD maxLength) : m_data(data), m_cbMax(maxLength) {}

MediaBuffer::~MediaBuffer() { std::free(m_data); }

ComPtr<MediaBuffer> MediaBuffer::Create(DWORD maxLength) {
  // aligned_alloc wants a multiple of the alignment; a zero-length buffer still gets a block.
  const std::size_t bytes = (std::size_t(maxLength) + kAlignment - 1) / kAlignment * kAlignment;
  void *p = std::aligned_alloc(kAlignment, bytes ? bytes : kAlignment);
  if (!p) return nullptr;
  auto *b = new (std::nothrow) MediaBuffer(static_cast<BYTE *>(p), maxLength);
  if (!b) {
    std::free(p);
    return nullptr;
  }
  return ComPtr<MediaBuffer>::Adopt(b);
}

HRESULT MediaBuffer::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_MediaBuffer) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT MediaBuffer::Lock(BYTE **data, DWORD *maxLength, DWORD *currentLength) {
  if (!data) return E_POINTER;
  std::lock_guard lock(m_lock);
  ++m_nLocks;
  *data = m_data;
  if (maxLength) *maxLength = m_cbMax;
  if (currentLength) *currentLength = m_cbCurrent;
  return S_OK;
}

HRESULT MediaBuffer::Unlock() {
  std::lock_guard lock(m_lock);
  if (m_nLocks == 0) return MF_E_INVALIDREQUEST;
  --m_nLocks;
  return S_OK;
}

HRESULT MediaBuffer::GetCurrentLength(DWORD *length) const {
  if (!length) return E_POINTER;
  std::lock_guard lock(m_lock);
  *length = m_cbCurrent;
  return S_OK;
}

HRESULT MediaBuffer::SetCurrentLength(DWORD length) {
  std::lock_guard lock(m_lock);
  if (length > m_cbMax) return E_INVALIDARG;
  m_cbCurrent = length;
  return S_OK;
}

HRESULT MediaBuffer::GetMaxLength(DWORD *length) const {
  if (!length) return E_POINTER;
  std::lock_guard lock(m_lock);
  *length = m_cbMax;
  return S_OK;
}

HRESULT CreateMemoryBuffer(DWORD maxLength, MediaBuffer **out) {
  if (!out) return E_POINTER;
  *out = MediaBuffer::Create(maxLength).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::media
