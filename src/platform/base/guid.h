#pragma once
// 128-bit identifiers for attribute keys, media types and interfaces of the media layer.
#include <cstdint>
#include <cstring>
#include <functional>

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};
  friend bool operator==(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  friend bool operator<(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using REFGUID = const GUID &;
using IID = GUID;
using REFIID = const GUID &;

constexpr GUID GUID_NULL{};

// Builds a GUID from its textual parts, e.g. MakeGuid(0x73646976, 0x0000, 0x0010, {0x80, ...}).
constexpr GUID MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                        std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                        std::uint8_t e, std::uint8_t f, std::uint8_t g, std::uint8_t h) {
  return GUID{d1, d2, d3, {a, b, c, d, e, f, g, h}};
}

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID &g) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char *>(&g) + 8, 8);
    return std::hash<std::uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};
