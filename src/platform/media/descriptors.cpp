/*
 * Implements the media-type handler, the stream and presentation descriptors, and the two factory
 * functions that build them. MFCreateStreamDescriptor fills a new handler with the given types and
 * gives it to a new descriptor; MFCreatePresentationDescriptor collects stream descriptors, each
 * with a parallel selection flag. Each object guards its lists with its own mutex, and every
 * getter hands out an added reference that the caller releases.
 */
#include "platform/media/descriptors.h"

namespace platform::media {

// Shared QueryInterface body: only IUnknown and the object's own IID succeed, each adding a
// reference before the pointer is stored; any other IID clears *ppv.
template <typename T>
static HRESULT AnswerQI(T *self, REFIID riid, REFIID own, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == own) {
    self->AddRef();
    *ppv = self;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT MediaTypeHandler::QueryInterface(REFIID riid, void **ppv) {
  return AnswerQI(this, riid, IID_MediaTypeHandler, ppv);
}

HRESULT MediaTypeHandler::GetMediaTypeCount(DWORD *count) {
  if (!count) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  *count = DWORD(m_types.size());
  return S_OK;
}

HRESULT MediaTypeHandler::GetMediaTypeByIndex(DWORD index, MediaType **type) {
  if (!type) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  if (index >= m_types.size()) return MF_E_NO_MORE_TYPES;
  *type = m_types[index].Get();
  (*type)->AddRef();
  return S_OK;
}

HRESULT MediaTypeHandler::SetCurrentMediaType(MediaType *type) {
  if (!type) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  for (auto &t : m_types) {
    // A type matches when it is the same object or equal by value; the caller's pointer becomes
    // current, not the handler's stored equal, so GetCurrentMediaType later returns that caller
    // object.
    if (t.Get() == type || t->Equals(*type)) {
      m_current = type;
      return S_OK;
    }
  }
  return MF_E_INVALIDMEDIATYPE;
}

HRESULT MediaTypeHandler::GetCurrentMediaType(MediaType **type) {
  if (!type) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_current) return MF_E_NOT_INITIALIZED;
  *type = m_current.Get();
  (*type)->AddRef();
  return S_OK;
}

HRESULT MediaTypeHandler::GetMajorType(GUID *major) {
  if (!major) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  // Without a current type the first offered type answers, so the major type is known right after
  // creation; only a handler with no types at all gives MF_E_NOT_INITIALIZED.
  MediaType *t = m_current ? m_current.Get() : (m_types.empty() ? nullptr : m_types[0].Get());
  if (!t) return MF_E_NOT_INITIALIZED;
  return t->GetMajorType(major);
}

HRESULT StreamDescriptor::QueryInterface(REFIID riid, void **ppv) {
  return AnswerQI(this, riid, IID_StreamDescriptor, ppv);
}

HRESULT StreamDescriptor::GetStreamIdentifier(DWORD *id) {
  if (!id) return E_POINTER;
  *id = m_id;
  return S_OK;
}

HRESULT StreamDescriptor::GetMediaTypeHandler(MediaTypeHandler **handler) {
  if (!handler) return E_POINTER;
  *handler = m_handler.Get();
  (*handler)->AddRef();
  return S_OK;
}

HRESULT PresentationDescriptor::QueryInterface(REFIID riid, void **ppv) {
  return AnswerQI(this, riid, IID_PresentationDescriptor, ppv);
}

HRESULT PresentationDescriptor::GetStreamDescriptorCount(DWORD *count) {
  if (!count) return E_POINTER;
  std::lock_guard<std::mutex> g(m_pdLock);
  *count = DWORD(m_streams.size());
  return S_OK;
}

HRESULT PresentationDescriptor::GetStreamDescriptorByIndex(DWORD index, BOOL *selected, StreamDescriptor **sd) {
  if (!selected || !sd) return E_POINTER;
  std::lock_guard<std::mutex> g(m_pdLock);
  // m_selected has one entry per stream, because the factory pushes to both vectors together and
  // Clone copies both, so indexing it with a checked stream index stays in range.
  if (index >= m_streams.size()) return MF_E_INVALIDINDEX;
  *selected = m_selected[index] ? TRUE : FALSE;
  *sd = m_streams[index].Get();
  (*sd)->AddRef();
  return S_OK;
}

HRESULT PresentationDescriptor::SelectStream(DWORD index) {
  std::lock_guard<std::mutex> g(m_pdLock);
  if (index >= m_streams.size()) return MF_E_INVALIDINDEX;
  m_selected[index] = true;
  return S_OK;
}

HRESULT PresentationDescriptor::DeselectStream(DWORD index) {
  std::lock_guard<std::mutex> g(m_pdLock);
  if (index >= m_streams.size()) return MF_E_INVALIDINDEX;
  m_selected[index] = false;
  return S_OK;
}

HRESULT PresentationDescriptor::Clone(PresentationDescriptor **out) {
  if (!out) return E_POINTER;
  auto *pd = new (std::nothrow) PresentationDescriptor;
  if (!pd) return E_OUTOFMEMORY;
  {
    std::lock_guard<std::mutex> g(m_pdLock);
    // Only pointers are copied, so the clone shares the same stream descriptor objects; its
    // selection flags are its own and change independently.
    pd->m_streams = m_streams;
    pd->m_selected = m_selected;
  }
  // Attributes are copied after m_pdLock is released, since that lock guards only the stream list
  // and flags.
  CopyAllItems(pd);
  *out = pd;
  return S_OK;
}

HRESULT MFCreateStreamDescriptor(DWORD id, DWORD count, MediaType **types, StreamDescriptor **out) {
  if (!out || (count && !types)) return E_POINTER;
  // The pointer check comes first, so a zero count with null types gives E_INVALIDARG rather than
  // E_POINTER.
  if (count == 0) return E_INVALIDARG;
  // The handler is held by a ComPtr and freed on any early return; sd is raw, so it is deleted
  // outright on allocation failure and released once the loop may have added types.
  auto handler = ComPtr<MediaTypeHandler>::Adopt(new (std::nothrow) MediaTypeHandler);
  auto *sd = new (std::nothrow) StreamDescriptor;
  if (!handler || !sd) {
    delete sd;
    return E_OUTOFMEMORY;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (!types[i]) {
      sd->Release();
      return E_POINTER;
    }
    handler->m_types.emplace_back(types[i]);
  }
  sd->m_id = id;
  sd->m_handler = std::move(handler);
  *out = sd;
  return S_OK;
}

HRESULT MFCreatePresentationDescriptor(DWORD count, StreamDescriptor **sds, PresentationDescriptor **out) {
  if (!out || (count && !sds)) return E_POINTER;
  auto *pd = new (std::nothrow) PresentationDescriptor;
  if (!pd) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) {
    if (!sds[i]) {
      pd->Release();
      return E_POINTER;
    }
    pd->m_streams.emplace_back(sds[i]);
    pd->m_selected.push_back(false);
  }
  *out = pd;
  return S_OK;
}

}  // namespace platform::media
