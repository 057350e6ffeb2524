#pragma once
// Reference-counted objects: the interface base that the media layer's objects and the program's
// own sources, streams and callbacks derive from, a base that counts references with atomics, and
// a smart pointer that releases on every path.
#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

#include <atomic>
#include <utility>

constexpr IID IID_IUnknown = MakeGuid(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void **ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

namespace platform {

// Implements AddRef and Release for a class derived from one or more interfaces; the object
// deletes itself when the count reaches zero. Thread-safe.
template <typename Base>
class RefCounted : public Base {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  ~RefCounted() override = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

// Owning pointer to a reference-counted object. Attach() adopts a reference without AddRef;
// the constructor from a raw pointer adds one.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T *p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr &o) : ComPtr(o.m_p) {}
  ComPtr(ComPtr &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  template <typename U>
  ComPtr(const ComPtr<U> &o) : ComPtr(static_cast<T *>(o.Get())) {}
  ~ComPtr() { Reset(); }
  ComPtr &operator=(const ComPtr &o) {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr &operator=(ComPtr &&o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  ComPtr &operator=(T *p) {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr &operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  static ComPtr Adopt(T *p) {
    ComPtr c;
    c.m_p = p;
    return c;
  }
  void Attach(T *p) {
    Reset();
    m_p = p;
  }
  T *Detach() { return std::exchange(m_p, nullptr); }
  void Reset() {
    if (T *p = std::exchange(m_p, nullptr)) p->Release();
  }
  void Swap(ComPtr &o) noexcept { std::swap(m_p, o.m_p); }
  // For out parameters: releases what is held and returns the address to write a new reference to.
  T **operator&() {
    Reset();
    return &m_p;
  }
  T **GetAddressOf() { return &m_p; }
  T *Get() const { return m_p; }
  T *operator->() const { return m_p; }
  T &operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  operator T *() const { return m_p; }

 private:
  T *m_p = nullptr;
};

}  // namespace platform
