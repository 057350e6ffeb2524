#pragma once
// Stream and presentation descriptors: what a media source offers. A stream descriptor has an
// identifier and a media-type handler (the types the stream can deliver and the current one); a
// presentation descriptor lists the stream descriptors with a selected flag each. Both are
// attribute stores (e.g. MF_PD_DURATION). Thread-safe.
#include "platform/media/attributes.h"
#include "platform/media/mediatype.h"

#include <vector>

namespace platform::media {

inline constexpr IID IID_MediaTypeHandler = MediaGuid(40, kGroupInterface);
inline constexpr IID IID_StreamDescriptor = MediaGuid(41, kGroupInterface);
inline constexpr IID IID_PresentationDescriptor = MediaGuid(42, kGroupInterface);

class MediaTypeHandler final : public RefCounted<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  HRESULT GetMediaTypeCount(DWORD *count);
  // MF_E_NO_MORE_TYPES past the end.
  HRESULT GetMediaTypeByIndex(DWORD index, MediaType **type);
  // MF_E_INVALIDMEDIATYPE for a type that is not one of the handler's types (compared by value).
  HRESULT SetCurrentMediaType(MediaType *type);
  // MF_E_NOT_INITIALIZED before a current type is set.
  HRESULT GetCurrentMediaType(MediaType **type);
  HRESULT GetMajorType(GUID *major);

 private:
  friend HRESULT MFCreateStreamDescriptor(DWORD, DWORD, MediaType **, class StreamDescriptor **);
  std::mutex m_lock;
  std::vector<ComPtr<MediaType>> m_types;
  ComPtr<MediaType> m_current;
};

class StreamDescriptor final : public Attributes {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  HRESULT GetStreamIdentifier(DWORD *id);
  HRESULT GetMediaTypeHandler(MediaTypeHandler **handler);

 private:
  friend HRESULT MFCreateStreamDescriptor(DWORD, DWORD, MediaType **, StreamDescriptor **);
  StreamDescriptor() = default;
  DWORD m_id = 0;
  ComPtr<MediaTypeHandler> m_handler;
};

class PresentationDescriptor final : public Attributes {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  HRESULT GetStreamDescriptorCount(DWORD *count);
  // MF_E_INVALIDINDEX past the end.
  HRESULT GetStreamDescriptorByIndex(DWORD index, BOOL *selected, StreamDescriptor **sd);
  HRESULT SelectStream(DWORD index);
  HRESULT DeselectStream(DWORD index);
  // A new descriptor with the same stream descriptors, selection and attributes.
  HRESULT Clone(PresentationDescriptor **out);

 private:
  friend HRESULT MFCreatePresentationDescriptor(DWORD, StreamDescriptor **, PresentationDescriptor **);
  PresentationDescriptor() = default;
  std::mutex m_pdLock;
  std::vector<ComPtr<StreamDescriptor>> m_streams;
  std::vector<bool> m_selected;
};

// A stream descriptor with the given types (at least one); the handler has no current type yet.
HRESULT MFCreateStreamDescriptor(DWORD dwStreamIdentifier, DWORD cMediaTypes, MediaType **apMediaTypes,
                                 StreamDescriptor **ppDescriptor);
// All streams start deselected.
HRESULT MFCreatePresentationDescriptor(DWORD cStreamDescriptors, StreamDescriptor **apStreamDescriptors,
                                       PresentationDescriptor **ppPresentationDescriptor);

}  // namespace platform::media
