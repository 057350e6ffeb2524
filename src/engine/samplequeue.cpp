#include "engine/samplequeue.h"

#include <algorithm>
#include <cstring>

using platform::media::MediaBuffer;
using platform::media::Sample;

CSampleQueue::CSampleQueue(UINT32 cbChunk) : m_cbChunk(cbChunk) {}

CSampleQueue::~CSampleQueue() {
  if (m_pData && m_pBuffer) m_pBuffer->Unlock();
  m_pData = nullptr;
  {
    std::lock_guard lock(m_cs);
    for (Sample *p : m_list) p->Release();
    m_list.clear();
  }
  if (m_pBuffer) m_pBuffer->Release();
  if (m_pSample) m_pSample->Release();
  m_pBuffer = nullptr;
  m_pSample = nullptr;
  // Chunks still held by a taker live on with the taker's reference.
  for (Sample *p : m_pool) p->Release();
  m_pool.clear();
}

HRESULT CSampleQueue::NextChunk() {
  for (Sample *p : m_pool) {
    // Only the pool's reference left (nobody else has the pointer, so the count cannot rise
    // under us): the chunk is free to fill again.
    if (p->AddRef() != 2) {
      p->Release();
      continue;
    }
    m_pSample = p;  // the filler's reference is the one just added
    HRESULT hr = p->GetBufferByIndex(0, &m_pBuffer);
    if (SUCCEEDED(hr)) hr = m_pBuffer->Lock(&m_pData, nullptr, nullptr);
    return hr;
  }
  HRESULT hr = platform::media::CreateSample(&m_pSample);
  if (SUCCEEDED(hr)) hr = platform::media::CreateMemoryBuffer(m_cbChunk, &m_pBuffer);
  if (SUCCEEDED(hr)) hr = m_pSample->AddBuffer(m_pBuffer);
  if (SUCCEEDED(hr)) hr = m_pBuffer->Lock(&m_pData, nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    ++m_nChunksMade;
    if (m_pool.size() < kMaxPooled) {
      m_pSample->AddRef();
      m_pool.push_back(m_pSample);
    }
  }
  return hr;
}

void CSampleQueue::AddSample(Sample *pSample) {
  std::lock_guard lock(m_cs);
  pSample->AddRef();
  m_list.push_back(pSample);
}

BOOL CSampleQueue::TakeSample(Sample **ppSample) {
  *ppSample = nullptr;
  std::lock_guard lock(m_cs);
  if (m_list.empty()) return FALSE;
  *ppSample = m_list.front();
  m_list.pop_front();
  return TRUE;
}

void CSampleQueue::DropChunk() {
  if (m_pData && m_pBuffer) m_pBuffer->Unlock();
  m_pData = nullptr;
  m_cbFilled = 0;
  if (m_pBuffer) m_pBuffer->Release();
  if (m_pSample) m_pSample->Release();
  m_pBuffer = nullptr;
  m_pSample = nullptr;
}

HRESULT CSampleQueue::Write(const BYTE *pData, UINT32 count) {
  // A queue without a chunk size would queue empty samples for ever without taking any data.
  if (m_cbChunk == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (;;) {
    if (!m_pSample) {
      hr = NextChunk();
      if (FAILED(hr)) {
        m_pData = nullptr;
        break;
      }
    }
    const UINT32 n = std::min(m_cbChunk - m_cbFilled, count);
    if (pData)
      std::memcpy(m_pData + m_cbFilled, pData, n);
    else
      std::memset(m_pData + m_cbFilled, 0, n);
    m_cbFilled += n;
    if (m_cbFilled == m_cbChunk) {
      m_pData = nullptr;
      hr = m_pBuffer->Unlock();
      if (SUCCEEDED(hr)) hr = m_pBuffer->SetCurrentLength(m_cbChunk);
      if (FAILED(hr)) break;
      AddSample(m_pSample);
      m_cbFilled = 0;
      m_pBuffer->Release();
      m_pBuffer = nullptr;
      m_pSample->Release();
      m_pSample = nullptr;
    }
    if (n >= count) return S_OK;
    count -= n;
    if (pData) pData += n;
  }
  DropChunk();
  return hr;
}
