#include "platform/media/attributes.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace platform::media {

Attributes::Attributes(UINT32 initialSize) { m_items.reserve(initialSize); }
Attributes::~Attributes() = default;

ComPtr<Attributes> Attributes::Create(UINT32 initialSize) {
  return ComPtr<Attributes>::Adopt(new Attributes(initialSize));
}

HRESULT Attributes::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_MediaAttributes) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

const Attributes::Item *Attributes::Find(REFGUID key) const {
  for (const auto &it : m_items)
    if (it.key == key) return &it;
  return nullptr;
}

HRESULT Attributes::Set(REFGUID key, Value v) {
  std::lock_guard lock(m_lock);
  for (auto &it : m_items) {
    if (it.key == key) {
      it.value = std::move(v);
      return S_OK;
    }
  }
  m_items.push_back(Item{key, std::move(v)});
  return S_OK;
}

template <typename T>
HRESULT Attributes::Get(REFGUID key, T *out) const {
  if (!out) return E_POINTER;
  std::lock_guard lock(m_lock);
  const Item *it = Find(key);
  if (!it) return MF_E_ATTRIBUTENOTFOUND;
  const T *v = std::get_if<T>(&it->value);
  if (!v) return MF_E_INVALIDTYPE;
  *out = *v;
  return S_OK;
}

HRESULT Attributes::GetItemType(REFGUID key, AttributeType *type) const {
  if (!type) return E_POINTER;
  std::lock_guard lock(m_lock);
  const Item *it = Find(key);
  if (!it) return MF_E_ATTRIBUTENOTFOUND;
  *type = static_cast<AttributeType>(it->value.index());
  return S_OK;
}

bool Attributes::HasItem(REFGUID key) const {
  std::lock_guard lock(m_lock);
  return Find(key) != nullptr;
}

HRESULT Attributes::GetUINT32(REFGUID key, UINT32 *value) const { return Get(key, value); }
HRESULT Attributes::SetUINT32(REFGUID key, UINT32 value) { return Set(key, value); }
HRESULT Attributes::GetUINT64(REFGUID key, UINT64 *value) const { return Get(key, value); }
HRESULT Attributes::SetUINT64(REFGUID key, UINT64 value) { return Set(key, value); }
HRESULT Attributes::GetDouble(REFGUID key, double *value) const { return Get(key, value); }
HRESULT Attributes::SetDouble(REFGUID key, double value) { return Set(key, value); }
HRESULT Attributes::GetGUID(REFGUID key, GUID *value) const { return Get(key, value); }
HRESULT Attributes::SetGUID(REFGUID key, REFGUID value) { return Set(key, value); }
HRESULT Attributes::GetString(REFGUID key, QString *value) const { return Get(key, value); }
HRESULT Attributes::SetString(REFGUID key, const QString &value) { return Set(key, value); }
HRESULT Attributes::GetBlob(REFGUID key, std::vector<BYTE> *value) const { return Get(key, value); }

HRESULT Attributes::SetBlob(REFGUID key, const void *data, UINT32 size) {
  if (!data && size) return E_POINTER;
  const auto *p = static_cast<const BYTE *>(data);
  return Set(key, std::vector<BYTE>(p, p + size));
}

HRESULT Attributes::GetUnknown(REFGUID key, REFIID riid, void **ppv) const {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IUnknown> obj;
  HRESULT hr = Get(key, std::addressof(obj));
  if (FAILED(hr)) return hr;
  if (!obj) return E_NOINTERFACE;
  return obj->QueryInterface(riid, ppv);
}

HRESULT Attributes::SetUnknown(REFGUID key, IUnknown *value) { return Set(key, ComPtr<IUnknown>(value)); }

HRESULT Attributes::DeleteItem(REFGUID key) {
  std::lock_guard lock(m_lock);
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->key == key) {
      m_items.erase(it);
      break;
    }
  }
  return S_OK;
}

HRESULT Attributes::DeleteAllItems() {
  std::vector<Item> old;
  {
    std::lock_guard lock(m_lock);
    old.swap(m_items);
  }
  return S_OK;  // object values are released outside the lock
}

HRESULT Attributes::GetCount(UINT32 *count) const {
  if (!count) return E_POINTER;
  std::lock_guard lock(m_lock);
  *count = static_cast<UINT32>(m_items.size());
  return S_OK;
}

HRESULT Attributes::GetItemByIndex(UINT32 index, GUID *key) const {
  if (!key) return E_POINTER;
  std::lock_guard lock(m_lock);
  if (index >= m_items.size()) return E_INVALIDARG;
  *key = m_items[index].key;
  return S_OK;
}

HRESULT Attributes::CopyAllItems(Attributes *dest) const {
  if (!dest) return E_POINTER;
  if (dest == this) return S_OK;
  std::vector<Item> copy;
  {
    std::lock_guard lock(m_lock);
    copy = m_items;
  }
  for (auto &it : copy) dest->Set(it.key, std::move(it.value));
  return S_OK;
}

bool Attributes::IsSubsetOf(const Attributes &other) const {
  if (&other == this) return true;
  std::vector<Item> mine;
  {
    std::lock_guard lock(m_lock);
    mine = m_items;
  }
  std::lock_guard lock(other.m_lock);
  for (const auto &it : mine) {
    const Item *o = other.Find(it.key);
    if (!o || o->value.index() != it.value.index()) return false;
    const bool same = std::visit(
        [&](const auto &mineValue) {
          using T = std::decay_t<decltype(mineValue)>;
          const T &theirs = std::get<T>(o->value);
          if constexpr (std::is_same_v<T, ComPtr<IUnknown>>)
            return mineValue.Get() == theirs.Get();
          else
            return mineValue == theirs;
        },
        it.value);
    if (!same) return false;
  }
  return true;
}

HRESULT SetAttributeSize(Attributes *attrs, REFGUID key, UINT32 width, UINT32 height) {
  if (!attrs) return E_POINTER;
  return attrs->SetUINT64(key, (UINT64(width) << 32) | height);
}

HRESULT GetAttributeSize(const Attributes *attrs, REFGUID key, UINT32 *width, UINT32 *height) {
  if (!attrs || !width || !height) return E_POINTER;
  UINT64 v = 0;
  HRESULT hr = attrs->GetUINT64(key, &v);
  if (FAILED(hr)) return hr;
  *width = UINT32(v >> 32);
  *height = UINT32(v & 0xFFFFFFFFu);
  return S_OK;
}

HRESULT SetAttributeRatio(Attributes *attrs, REFGUID key, UINT32 numerator, UINT32 denominator) {
  return SetAttributeSize(attrs, key, numerator, denominator);
}

HRESULT GetAttributeRatio(const Attributes *attrs, REFGUID key, UINT32 *numerator, UINT32 *denominator) {
  return GetAttributeSize(attrs, key, numerator, denominator);
}

UINT32 GetAttributeUINT32(const Attributes *attrs, REFGUID key, UINT32 fallback) {
  UINT32 v = 0;
  return attrs && SUCCEEDED(attrs->GetUINT32(key, &v)) ? v : fallback;
}

UINT64 GetAttributeUINT64(const Attributes *attrs, REFGUID key, UINT64 fallback) {
  UINT64 v = 0;
  return attrs && SUCCEEDED(attrs->GetUINT64(key, &v)) ? v : fallback;
}

HRESULT CreateAttributes(Attributes **out, UINT32 initialSize) {
  if (!out) return E_POINTER;
  *out = Attributes::Create(initialSize).Detach();
  return S_OK;
}

}  // namespace platform::media
