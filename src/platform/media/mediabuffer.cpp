#include "platform/media/mediabuffer.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

namespace platform::media {

namespace {
constexpr std::size_t kAlignment = 64;

// Large blocks (whole video frames) are kept for reuse: a recording makes one frame buffer per
// frame, and fresh memory of that size comes from the kernel as pages it has to clear first.
constexpr std::size_t kPoolMinBytes = 1 << 20;
constexpr std::size_t kPoolPerSize = 6;
constexpr std::size_t kPoolMaxBytes = std::size_t(256) << 20;

struct BlockPool {
  std::mutex lock;
  std::multimap<std::size_t, void *> blocks;  // bytes -> block
  std::size_t bytes = 0;

  void *Take(std::size_t size) {
    std::lock_guard l(lock);
    auto it = blocks.find(size);
    if (it == blocks.end()) return nullptr;
    void *p = it->second;
    blocks.erase(it);
    bytes -= size;
    return p;
  }
  // False when the pool is full: the caller frees the block.
  bool Give(void *p, std::size_t size) {
    std::lock_guard l(lock);
    if (blocks.count(size) >= kPoolPerSize || bytes + size > kPoolMaxBytes) return false;
    blocks.emplace(size, p);
    bytes += size;
    return true;
  }
};

BlockPool &Pool() {
  // Never destroyed: buffers may outlive static destruction; the blocks go with the process.
  static BlockPool *pool = new BlockPool;
  return *pool;
}

std::size_t BlockBytes(DWORD maxLength) {
  // aligned_alloc wants a multiple of the alignment; a zero-length buffer still gets a block.
  const std::size_t bytes = (std::size_t(maxLength) + kAlignment - 1) / kAlignment * kAlignment;
  return bytes ? bytes : kAlignment;
}

}  // namespace

MediaBuffer::MediaBuffer(BYTE *data, DWORD maxLength) : m_data(data), m_cbMax(maxLength) {}

MediaBuffer::~MediaBuffer() {
  const std::size_t bytes = BlockBytes(m_cbMax);
  if (m_data && bytes >= kPoolMinBytes && Pool().Give(m_data, bytes)) return;
  std::free(m_data);
}

// Memory owned elsewhere: the base never frees it.
class WrappedBuffer final : public MediaBuffer {
 public:
  WrappedBuffer(BYTE *data, DWORD length) : MediaBuffer(data, length) { m_cbCurrent = length; }
  ~WrappedBuffer() override { m_data = nullptr; }
};

std::atomic<LONGLONG> g_allocations{0};

ComPtr<MediaBuffer> MediaBuffer::Create(DWORD maxLength) {
  ++g_allocations;
  const std::size_t bytes = BlockBytes(maxLength);
  void *p = bytes >= kPoolMinBytes ? Pool().Take(bytes) : nullptr;
  if (!p) p = std::aligned_alloc(kAlignment, bytes);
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

HRESULT CreateWrappedBuffer(BYTE *data, DWORD length, MediaBuffer **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!data && length) return E_POINTER;
  *out = new (std::nothrow) WrappedBuffer(data, length);
  return *out ? S_OK : E_OUTOFMEMORY;
}

LONGLONG MediaBufferAllocations() { return g_allocations.load(); }

HRESULT CreateMemoryBuffer(DWORD maxLength, MediaBuffer **out) {
  if (!out) return E_POINTER;
  *out = MediaBuffer::Create(maxLength).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::media
