#pragma once
// A tagged value as the media layer passes it in events and start positions: empty, a 64-bit
// integer (media time in 100 ns), a double, a 32-bit unsigned integer or an object reference.
// PropVariantCopy takes a reference to an object; PropVariantClear releases it.
#include "platform/base/com.h"

#include <cstdint>

namespace platform::media {

using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;

struct PROPVARIANT {
  VARTYPE vt = VT_EMPTY;
  union {
    std::int64_t hVal;
    std::uint64_t uhVal;
    std::uint32_t ulVal;
    float fltVal;
    double dblVal;
    IUnknown *punkVal;
  };
  PROPVARIANT() : hVal(0) {}
};

void PropVariantInit(PROPVARIANT *pv);
// Releases an object reference held by the value and leaves it empty.
HRESULT PropVariantClear(PROPVARIANT *pv);
// dest is overwritten (not cleared first); an object gets a new reference.
HRESULT PropVariantCopy(PROPVARIANT *dest, const PROPVARIANT *src);

// A PROPVARIANT that clears itself.
struct PropVariantHolder : PROPVARIANT {
  PropVariantHolder() = default;
  PropVariantHolder(const PropVariantHolder &) = delete;
  PropVariantHolder &operator=(const PropVariantHolder &) = delete;
  ~PropVariantHolder() { PropVariantClear(this); }
};

}  // namespace platform::media
