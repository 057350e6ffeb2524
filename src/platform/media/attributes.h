#pragma once
// Attribute stores keyed by GUID: the property bag that media types, samples, writer settings and
// device descriptions are made of. Values keep the type they were set with; reading with another
// type fails with MF_E_INVALIDTYPE, reading a missing key with MF_E_ATTRIBUTENOTFOUND. Items keep
// the order in which their keys were first set. All methods are thread-safe.
#include "platform/base/com.h"
#include "platform/media/mediaguids.h"

#include <QString>

#include <mutex>
#include <variant>
#include <vector>

namespace platform::media {

enum class AttributeType { UInt32, UInt64, Double, Guid, String, Blob, Unknown };

class Attributes : public RefCounted<IUnknown> {
 public:
  // A new empty store; initialSize is only a capacity hint.
  static ComPtr<Attributes> Create(UINT32 initialSize = 0);

  HRESULT QueryInterface(REFIID riid, void **ppv) override;

  HRESULT GetItemType(REFGUID key, AttributeType *type) const;
  bool HasItem(REFGUID key) const;
  HRESULT GetUINT32(REFGUID key, UINT32 *value) const;
  HRESULT SetUINT32(REFGUID key, UINT32 value);
  HRESULT GetUINT64(REFGUID key, UINT64 *value) const;
  HRESULT SetUINT64(REFGUID key, UINT64 value);
  HRESULT GetDouble(REFGUID key, double *value) const;
  HRESULT SetDouble(REFGUID key, double value);
  HRESULT GetGUID(REFGUID key, GUID *value) const;
  HRESULT SetGUID(REFGUID key, REFGUID value);
  HRESULT GetString(REFGUID key, QString *value) const;
  HRESULT SetString(REFGUID key, const QString &value);
  HRESULT GetBlob(REFGUID key, std::vector<BYTE> *value) const;
  HRESULT SetBlob(REFGUID key, const void *data, UINT32 size);
  // Object values hold a reference; GetUnknown returns another one through QueryInterface.
  HRESULT GetUnknown(REFGUID key, REFIID riid, void **ppv) const;
  HRESULT SetUnknown(REFGUID key, IUnknown *value);
  HRESULT DeleteItem(REFGUID key);
  HRESULT DeleteAllItems();
  HRESULT GetCount(UINT32 *count) const;
  HRESULT GetItemByIndex(UINT32 index, GUID *key) const;
  // Copies every item into dest (replacing values under the same keys).
  HRESULT CopyAllItems(Attributes *dest) const;
  // True when every item of this store is in other with an equal value (blobs compared bytewise,
  // objects by identity).
  bool IsSubsetOf(const Attributes &other) const;
  bool Equals(const Attributes &other) const { return IsSubsetOf(other) && other.IsSubsetOf(*this); }

 protected:
  explicit Attributes(UINT32 initialSize = 0);
  ~Attributes() override;

  using Value = std::variant<UINT32, UINT64, double, GUID, QString, std::vector<BYTE>, ComPtr<IUnknown>>;
  struct Item {
    GUID key;
    Value value;
  };
  const Item *Find(REFGUID key) const;
  HRESULT Set(REFGUID key, Value v);
  template <typename T>
  HRESULT Get(REFGUID key, T *out) const;

  mutable std::mutex m_lock;
  std::vector<Item> m_items;
};

// Sizes and ratios packed in one UINT64: the first value in the high 32 bits, the second in the low.
HRESULT SetAttributeSize(Attributes *attrs, REFGUID key, UINT32 width, UINT32 height);
HRESULT GetAttributeSize(const Attributes *attrs, REFGUID key, UINT32 *width, UINT32 *height);
HRESULT SetAttributeRatio(Attributes *attrs, REFGUID key, UINT32 numerator, UINT32 denominator);
HRESULT GetAttributeRatio(const Attributes *attrs, REFGUID key, UINT32 *numerator, UINT32 *denominator);
// The UINT32 under key, or fallback when it is missing or of another type.
UINT32 GetAttributeUINT32(const Attributes *attrs, REFGUID key, UINT32 fallback);
UINT64 GetAttributeUINT64(const Attributes *attrs, REFGUID key, UINT64 fallback);

// A new empty store (the media layer's "create attributes" call).
HRESULT CreateAttributes(Attributes **out, UINT32 initialSize);

}  // namespace platform::media
