/*
 * Builds the reference-counted request objects that a media source queues as work-item state. Each
 * Create overload starts the count at 0 and attaches either nothing, a presentation descriptor, or
 * a text together with an async result. The caller must AddRef before queueing. SetData stores a
 * start value and seek flag before the operation is queued, and the getters only read afterwards.
 */
#include "engine/sourceoperation.h"

#include <new>

using namespace platform;
using namespace platform::media;

SourceOperation *SourceOperation::Create(int nOp) { return new (std::nothrow) SourceOperation(nOp); }

SourceOperation *SourceOperation::Create(int nOp, PresentationDescriptor *pPD) {
  SourceOperation *op = Create(nOp);
  if (op) op->m_pPD = pPD;
  return op;
}

// The text is copied to the heap. If that copy fails, the half-built operation is deleted, so a
// non-null open operation always has text.
SourceOperation *SourceOperation::Create(int nOp, const QString &url, IMFAsyncResult *pResult) {
  SourceOperation *op = Create(nOp);
  if (!op) return nullptr;
  op->m_pszUrl.reset(new (std::nothrow) QString(url));
  if (!op->m_pszUrl) {
    delete op;
    return nullptr;
  }
  op->m_pResult = pResult;
  return op;
}

SourceOperation::~SourceOperation() { PropVariantClear(&m_varData); }

HRESULT SourceOperation::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISourceOperation) {
    *ppv = static_cast<ISourceOperation *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG SourceOperation::AddRef() { return ++m_nRefCount; }

// Deletes at 0. An object from Create that was never AddRef'd must be AddRef'd first, or this call
// wraps the count instead of freeing it.
ULONG SourceOperation::Release() {
  const ULONG n = --m_nRefCount;
  if (n == 0) delete this;
  return n;
}

HRESULT SourceOperation::GetPresentationDescriptor(PresentationDescriptor **ppPD) {
  if (!ppPD) return E_POINTER;
  if (!m_pPD) return MF_E_INVALIDREQUEST;
  *ppPD = m_pPD.Get();
  (*ppPD)->AddRef();
  return S_OK;
}

HRESULT SourceOperation::SetData(const PROPVARIANT &var, bool bSeek) {
  m_bSeek = bSeek;
  // Clearing first frees whatever an earlier SetData copied before the new value replaces it.
  PropVariantClear(&m_varData);
  return PropVariantCopy(&m_varData, &var);
}

HRESULT SourceOperation::GetAsyncResult(IMFAsyncResult **ppResult) {
  if (!ppResult) return E_POINTER;
  *ppResult = m_pResult.Get();
  // Returns S_OK with *ppResult null when the operation was built without an async result.
  if (*ppResult) (*ppResult)->AddRef();
  return S_OK;
}
