/*
 * Holds the process-wide audio backend, created on first use, and the wave-format helpers that
 * backends share.
 */
#include "platform/audio/coreaudio.h"

#include "platform/audio/audiobackend.h"
#include "platform/audio/pulsebackend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::audio {

namespace {
std::mutex &BackendLock() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Backend> &BackendSlot() {
  static std::shared_ptr<Backend> b;
  return b;
}
}  // namespace

std::shared_ptr<Backend> CurrentBackend() {
  std::lock_guard lock(BackendLock());
  auto &slot = BackendSlot();
  // Built under the lock, so concurrent first callers share one default; after SetBackend(nullptr)
  // the next call builds it again.
  if (!slot) slot = MakeDefaultBackend();
  return slot;
}

void SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(BackendLock());
  BackendSlot() = std::move(backend);
}

HRESULT CreateDeviceEnumerator(DeviceEnumerator **enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  auto backend = CurrentBackend();
  if (!backend) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  return backend->CreateEnumerator(enumerator);
}

WAVEFORMATEX *AllocWaveFormat(const WAVEFORMATEX &format) {
  // Copies the header and its cbSize trailing bytes, e.g. cbSize 22 gives sizeof(WAVEFORMATEX) +
  // 22; FreeWaveFormat frees it.
  const std::size_t size = sizeof(WAVEFORMATEX) + format.cbSize;
  auto *p = static_cast<WAVEFORMATEX *>(std::malloc(size));
  if (p) std::memcpy(p, &format, size);
  return p;
}

void FreeWaveFormat(WAVEFORMATEX *format) { std::free(format); }

bool IsFloatFormat(const WAVEFORMATEX &format) {
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  // A cbSize of at least 22 means the extensible fields, SubFormat included, are present before
  // they are read.
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
    const auto &ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE &>(format);
    return ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  }
  return false;
}

}  // namespace platform::audio
