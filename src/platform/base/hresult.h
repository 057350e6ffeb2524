/*
 * Models the 32-bit status codes that the layer's calls return: a signed integer whose sign bit
 * marks failure. Each code is built from its unsigned hexadecimal value, so the number written in
 * the code is the number users see. Win32 error numbers become codes through HRESULT_FROM_WIN32.
 * The generic, media, desktop-duplication and audio codes are named with fixed values. hresult.cpp
 * supplies the texts and the errno mapping for many of these.
 */
#pragma once
// HRESULT codes with the exact values that show in user-visible texts as "(0x%08X)".
// Platform code converts errno, X, PulseAudio and FFmpeg errors into these at the seam.
#include <QString>

#include <cstdint>
#include <optional>

using HRESULT = std::int32_t;

// Success is any non-negative value, so S_FALSE (1) and AUDCLNT_S_BUFFER_EMPTY pass SUCCEEDED just
// as S_OK does; code that needs exactly S_OK must compare with it.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The unsigned value keeps its bit pattern in the signed type: 0x80004005 becomes a negative
// number, so FAILED holds, and printing it as unsigned gives the same hex back.
constexpr HRESULT MakeHr(std::uint32_t v) { return static_cast<HRESULT>(v); }
// Zero stays zero, so ERROR_SUCCESS maps to S_OK. Any other number keeps only its low 16 bits
// under 0x80070000: ERROR_TIMEOUT, 1460 or 0x5B4, becomes 0x800705B4, and a number above 0xFFFF
// loses its high bits.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t err) {
  return err == 0 ? 0 : static_cast<HRESULT>((err & 0xFFFF) | 0x80070000u);
}

// Win32 error numbers that the layer maps to HRESULTs.
constexpr std::uint32_t ERROR_SUCCESS = 0;
// These are decimal Win32 numbers; through HRESULT_FROM_WIN32 each shows in hex in the low word,
// e.g. ERROR_FILENAME_EXCED_RANGE, 206, as 0x800700CE.
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
constexpr std::uint32_t ERROR_READ_FAULT = 30;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t ERROR_NOT_FOUND = 1168;
constexpr std::uint32_t ERROR_KEY_DELETED = 1018;
constexpr std::uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr std::uint32_t ERROR_TIMEOUT = 1460;
constexpr std::uint32_t ERROR_CANCELLED = 1223;
constexpr std::uint32_t ERROR_BROKEN_PIPE = 109;
constexpr std::uint32_t ERROR_NOT_READY = 21;
constexpr std::uint32_t ERROR_BAD_FORMAT = 11;

// S_FALSE is a success that is not S_OK, and SystemMessage has no text for it.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002);
constexpr HRESULT E_POINTER = MakeHr(0x80004003);
constexpr HRESULT E_ABORT = MakeHr(0x80004004);
constexpr HRESULT E_FAIL = MakeHr(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFF);
// E_ACCESSDENIED, E_HANDLE and E_INVALIDARG equal HRESULT_FROM_WIN32 of ERROR_ACCESS_DENIED,
// ERROR_INVALID_HANDLE and ERROR_INVALID_PARAMETER: 5, 6 and 87 become 0x80070005, 0x80070006 and
// 0x80070057, so either spelling compares equal.
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005);
constexpr HRESULT E_HANDLE = MakeHr(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057);
constexpr HRESULT E_PENDING = MakeHr(0x8000000A);

// Media layer.
constexpr HRESULT MF_E_INVALIDREQUEST = MakeHr(0xC00D36B2);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = MakeHr(0xC00D36B3);
constexpr HRESULT MF_E_INVALIDMEDIATYPE = MakeHr(0xC00D36B4);
constexpr HRESULT MF_E_NOTACCEPTING = MakeHr(0xC00D36B5);
constexpr HRESULT MF_E_NOT_INITIALIZED = MakeHr(0xC00D36B6);
constexpr HRESULT MF_E_NO_MORE_TYPES = MakeHr(0xC00D36B9);
constexpr HRESULT MF_E_UNEXPECTED = MakeHr(0xC00D36BB);
constexpr HRESULT MF_E_INVALIDTYPE = MakeHr(0xC00D36BD);
constexpr HRESULT MF_E_INVALID_FILE_FORMAT = MakeHr(0xC00D36BE);
constexpr HRESULT MF_E_INVALIDINDEX = MakeHr(0xC00D36BF);
constexpr HRESULT MF_E_INVALID_TIMESTAMP = MakeHr(0xC00D36C0);
constexpr HRESULT MF_E_UNSUPPORTED_SCHEME = MakeHr(0xC00D36C3);
constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = MakeHr(0xC00D36C4);
constexpr HRESULT MF_E_UNSUPPORTED_TIME_FORMAT = MakeHr(0xC00D36C5);
constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = MakeHr(0xC00D36C8);
constexpr HRESULT MF_E_NO_SAMPLE_DURATION = MakeHr(0xC00D36C9);
constexpr HRESULT MF_E_INVALID_STREAM_DATA = MakeHr(0xC00D36CB);
constexpr HRESULT MF_E_UNSUPPORTED_RATE = MakeHr(0xC00D36D0);
constexpr HRESULT MF_E_NOT_FOUND = MakeHr(0xC00D36D5);
constexpr HRESULT MF_E_NOT_AVAILABLE = MakeHr(0xC00D36D6);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = MakeHr(0xC00D36E6);
constexpr HRESULT MF_E_NO_EVENTS_AVAILABLE = MakeHr(0xC00D3E80);
constexpr HRESULT MF_E_INVALID_STATE_TRANSITION = MakeHr(0xC00D3E82);
constexpr HRESULT MF_E_END_OF_STREAM = MakeHr(0xC00D3E84);
constexpr HRESULT MF_E_SHUTDOWN = MakeHr(0xC00D3E85);
constexpr HRESULT MF_E_NO_DURATION = MakeHr(0xC00D3E89);
constexpr HRESULT MF_E_INVALID_FORMAT = MakeHr(0xC00D3E8C);
constexpr HRESULT MF_E_UNSUPPORTED_FORMAT = MakeHr(0xC00D3E98);
constexpr HRESULT MF_E_MEDIA_SOURCE_WRONGSTATE = MakeHr(0xC00D3E9B);
constexpr HRESULT MF_E_MEDIA_SOURCE_NO_STREAMS_SELECTED = MakeHr(0xC00D3E9C);
constexpr HRESULT MF_E_TRANSFORM_NEED_MORE_INPUT = MakeHr(0xC00D6D72);
constexpr HRESULT MF_E_TRANSFORM_TYPE_NOT_SET = MakeHr(0xC00D6D60);
constexpr HRESULT MF_E_SINK_NO_STREAMS = MakeHr(0xC00D4A45);
constexpr HRESULT MF_E_TOPO_CODEC_NOT_FOUND = MakeHr(0xC00D5212);
// Same value as MF_E_ATTRIBUTENOTFOUND: the two names compare equal and cannot both be case labels
// of one switch.
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND_ALIAS = MF_E_ATTRIBUTENOTFOUND;

// Desktop duplication.
constexpr HRESULT DXGI_ERROR_INVALID_CALL = MakeHr(0x887A0001);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = MakeHr(0x887A0002);
constexpr HRESULT DXGI_ERROR_MORE_DATA = MakeHr(0x887A0003);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = MakeHr(0x887A0004);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = MakeHr(0x887A0005);
constexpr HRESULT DXGI_ERROR_ACCESS_LOST = MakeHr(0x887A0026);
constexpr HRESULT DXGI_ERROR_WAIT_TIMEOUT = MakeHr(0x887A0027);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = MakeHr(0x887A0022);

// Audio.
constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = MakeHr(0x88890001);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = MakeHr(0x88890002);
constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE = MakeHr(0x88890003);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = MakeHr(0x88890004);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = MakeHr(0x88890005);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = MakeHr(0x88890006);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = MakeHr(0x88890007);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = MakeHr(0x88890008);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = MakeHr(0x88890009);
constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE = MakeHr(0x8889000A);
constexpr HRESULT AUDCLNT_E_BUFFER_OPERATION_PENDING = MakeHr(0x8889000B);
constexpr HRESULT AUDCLNT_E_ENDPOINT_CREATE_FAILED = MakeHr(0x8889000F);
constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = MakeHr(0x88890010);
// The top bit is clear, so this is a success code and FAILED is false for it: the empty-buffer
// case must be tested by equality. SystemMessage has no text for it.
constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = MakeHr(0x08890001);

namespace platform {

// The system's message for an HRESULT that this layer can return, ending with a full stop, or
// nothing when the code has no message (callers then use their own fallback text).
std::optional<QString> SystemMessage(HRESULT hr);

// errno after a failed file or system call, as an HRESULT (ENOENT gives 0x80070002, ...).
HRESULT HresultFromErrno(int err);

}  // namespace platform
