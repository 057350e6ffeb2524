/*
 * Initialises, clears and copies the tagged value, adjusting a reference count only for a
 * VT_UNKNOWN object.
 */
#include "platform/media/propvariant.h"

namespace platform::media {

void PropVariantInit(PROPVARIANT *pv) {
  pv->vt = VT_EMPTY;
  pv->hVal = 0;
}

HRESULT PropVariantClear(PROPVARIANT *pv) {
  if (!pv) return E_POINTER;
  if (pv->vt == VT_UNKNOWN && pv->punkVal) pv->punkVal->Release();
  PropVariantInit(pv);
  return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT *dest, const PROPVARIANT *src) {
  if (!dest || !src) return E_POINTER;
  dest->vt = src->vt;
  // Copying the widest union member carries any payload, pointer included.
  dest->uhVal = src->uhVal;
  if (dest->vt == VT_UNKNOWN && dest->punkVal) dest->punkVal->AddRef();
  return S_OK;
}

}  // namespace platform::media
