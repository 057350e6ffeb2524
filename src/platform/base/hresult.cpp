/*
 * Turns the status codes of hresult.h into user-visible text, and errno values into those codes.
 * SystemMessage looks a code up in a table of fixed English texts. The table is built once, on
 * first use, and is keyed by the code's unsigned bit pattern. HresultFromErrno maps errno onto
 * codes with a plain switch. Every code HresultFromErrno can return has an entry in the table, so
 * a system-call failure converted at the seam always gets a message. Codes outside the table,
 * S_FALSE for one, give nothing and leave the fallback text to the caller.
 */
#include "platform/base/hresult.h"

#include <cerrno>
#include <unordered_map>

namespace platform {

namespace {

// Our own wording for every code this layer returns. Each ends with a full stop, as the texts
// that the error holder formats expect.
const std::unordered_map<std::uint32_t, const char *> &MessageTable() {
  // A function-local static: the first call builds it, from whichever thread, and the language
  // guarantees a single initialisation. After that it is only read, so concurrent lookups need no
  // lock. Keys must be unique: with a repeated key in the list, the map keeps only the first text.
  static const std::unordered_map<std::uint32_t, const char *> table = {
      {0x00000000u, "The operation completed successfully."},
      {0x80004001u, "Not implemented."},
      {0x80004002u, "No such interface supported."},
      {0x80004003u, "Invalid pointer."},
      {0x80004004u, "Operation aborted."},
      {0x80004005u, "Unspecified error."},
      {0x8000FFFFu, "Catastrophic failure."},
      {0x8000000Au, "The data necessary to complete this operation is not yet available."},
      {0x80070002u, "The system cannot find the file specified."},
      {0x80070003u, "The system cannot find the path specified."},
      {0x80070005u, "Access is denied."},
      {0x80070006u, "The handle is invalid."},
      {0x80070008u, "Not enough memory resources are available to process this command."},
      {0x8007000Eu, "Not enough memory resources are available to complete this operation."},
      {0x8007000Bu, "An attempt was made to load a program with an incorrect format."},
      {0x8007000Du, "The data is invalid."},
      {0x80070015u, "The device is not ready."},
      {0x8007001Du, "The system cannot write to the specified device."},
      {0x8007001Eu, "The system cannot read from the specified device."},
      {0x80070020u, "The process cannot access the file because it is being used by another process."},
      {0x80070026u, "Reached the end of the file."},
      {0x80070032u, "The request is not supported."},
      {0x80070050u, "The file exists."},
      {0x80070057u, "The parameter is incorrect."},
      {0x8007006Du, "The pipe has been ended."},
      {0x80070070u, "There is not enough space on the disk."},
      {0x8007007Bu, "The filename, directory name, or volume label syntax is incorrect."},
      {0x80070091u, "The directory is not empty."},
      {0x800700B7u, "Cannot create a file when that file already exists."},
      {0x800700CEu, "The filename or extension is too long."},
      {0x800700EAu, "More data is available."},
      {0x80070103u, "No more data is available."},
      {0x8007048Fu, "The device is not connected."},
      {0x800703FAu, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {0x80070490u, "Element not found."},
      {0x800704C7u, "The operation was canceled by the user."},
      {0x800705B4u, "This operation returned because the timeout period expired."},
      {0xC00D36B2u, "The request is invalid in the current state."},
      {0xC00D36B3u, "The stream number provided was invalid."},
      {0xC00D36B4u, "The data specified for the media type is invalid, inconsistent, or not supported by this object."},
      {0xC00D36B5u, "The callee is currently not accepting further input."},
      {0xC00D36B6u, "This object needs to be initialized before the requested operation can be carried out."},
      {0xC00D36B9u, "There are no more media types."},
      {0xC00D36BBu, "An unexpected error has occurred in the operation requested."},
      {0xC00D36BDu, "The requested type is not supported by this object."},
      {0xC00D36BEu, "The file is not in a recognised media format."},
      {0xC00D36BFu, "The index is out of range."},
      {0xC00D36C0u, "The time stamp is not valid."},
      {0xC00D36C3u, "The location scheme is not supported."},
      {0xC00D36C4u, "The byte stream type of the given location is not supported."},
      {0xC00D36C5u, "The time format is not supported."},
      {0xC00D36C8u, "The media sample has no time stamp."},
      {0xC00D36C9u, "The media sample has no duration."},
      {0xC00D36CBu, "The stream data is invalid."},
      {0xC00D36D0u, "The requested playback rate is not supported."},
      {0xC00D36D5u, "The requested item was not found."},
      {0xC00D36D6u, "The requested item is not available."},
      {0xC00D36E6u, "The attribute was not found."},
      {0xC00D3E80u, "No events are available in the queue."},
      {0xC00D3E82u, "The requested state transition is not valid."},
      {0xC00D3E84u, "The stream has reached its end."},
      {0xC00D3E85u, "The object has been shut down."},
      {0xC00D3E89u, "The media has no duration."},
      {0xC00D3E8Cu, "The media format is not recognised, cannot be handled, or is corrupt."},
      {0xC00D3E98u, "The format is not supported."},
      {0xC00D3E9Bu, "The media source is in the wrong state for this request."},
      {0xC00D3E9Cu, "No streams of the media source are selected."},
      {0xC00D4A45u, "The sink has no streams."},
      {0xC00D5212u, "No suitable codec could be found for this media type."},
      {0xC00D6D60u, "A valid type has not been set for this stream."},
      {0xC00D6D72u, "The transform cannot produce output until it gets more input samples."},
      {0x887A0001u, "The application made a call that is invalid."},
      {0x887A0002u, "The object was not found."},
      {0x887A0003u, "The buffer supplied is not big enough to hold the requested data."},
      {0x887A0004u, "The requested functionality is not supported by the device or the driver."},
      {0x887A0005u, "The display device has been removed."},
      {0x887A0022u, "The resource or request is not currently available."},
      {0x887A0026u, "Desktop duplication access was lost because the display configuration changed."},
      {0x887A0027u, "The time-out interval elapsed before the next desktop frame was available."},
      {0x88890001u, "The audio client has not been successfully initialized."},
      {0x88890002u, "The audio client has already been initialized."},
      {0x88890003u, "The audio endpoint device does not support the requested direction."},
      {0x88890004u, "The audio endpoint device has been unplugged or reconfigured."},
      {0x88890005u, "The audio stream was not stopped."},
      {0x88890006u, "The requested audio buffer is too large."},
      {0x88890007u, "A previous audio buffer operation is still pending."},
      {0x88890008u, "The requested audio format is not supported."},
      {0x88890009u, "The audio buffer size is not valid."},
      {0x8889000Au, "The audio endpoint device is already in use."},
      {0x8889000Bu, "An audio buffer operation is pending."},
      {0x8889000Fu, "The audio endpoint could not be created."},
      {0x88890010u, "The audio service is not running."},
  };
  // The map lives until the program exits, so the const char * texts it holds stay valid for the
  // whole run.
  return table;
}

}  // namespace

// Only the exact code matches, with no fallback by facility: 0x80070004 is not listed and gives
// nothing, although its neighbours 0x80070003 and 0x80070005 have texts.
std::optional<QString> SystemMessage(HRESULT hr) {
  const auto &table = MessageTable();
  // The key type is unsigned, so the signed HRESULT is cast back to its bit pattern: E_FAIL,
  // -2147467259 as an int32, becomes 0x80004005 and finds its entry.
  auto it = table.find(static_cast<std::uint32_t>(hr));
  // Unknown codes give no value rather than an empty string, so the caller can tell "no text" from
  // a text.
  if (it == table.end()) return std::nullopt;
  // The texts are plain ASCII, so the UTF-8 conversion reproduces them byte for byte; each call
  // makes a new QString.
  return QString::fromUtf8(it->second);
}

// The argument must be errno as read right after the failing call, since any later library call
// may overwrite errno.
HRESULT HresultFromErrno(int err) {
  switch (err) {
    // Zero maps to S_OK, a success, so a caller that reads errno when nothing failed gets a code
    // that FAILED rejects.
    case 0: return S_OK;
    // ENOENT gives HRESULT_FROM_WIN32(2), which is 0x80070002, the code of the file-not-found
    // text.
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // Here and below, several errno values share one HRESULT, so the original errno cannot be
    // recovered from the result: EACCES, EPERM and EROFS all become 0x80070005.
    case EACCES:
    case EPERM:
    case EROFS: return E_ACCESSDENIED;
    case EEXIST: return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case ENOSPC:
    // A full quota reads the same as a full disk: both give 0x80070070.
    case EDQUOT: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ENOMEM: return E_OUTOFMEMORY;
    case EINVAL: return E_INVALIDARG;
    case ENAMETOOLONG: return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // EBUSY and ETXTBSY (a program file that is being run) both report the sharing-violation text.
    case EBUSY:
    case ETXTBSY: return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    case ENOTEMPTY: return HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY);
    // A directory where a file was expected, and a rename across file systems, both report access
    // denied.
    case EISDIR:
    case EXDEV: return E_ACCESSDENIED;
    // Every EIO gives the write-fault code, 0x8007001D, for reads as well as writes.
    case EIO: return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    case EPIPE: return HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE);
    // ERROR_TIMEOUT is 1460, so a timed-out call gives 0x800705B4.
    case ETIMEDOUT: return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    case ENOTSUP: return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    // Any errno not listed, EINTR and EAGAIN among them, gives E_FAIL and so the unspecified-error
    // text.
    default: return E_FAIL;
  }
}

}  // namespace platform
