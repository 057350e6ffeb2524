#pragma once
// Audio between the threads of a recording: a first-in, first-out list of samples, each holding
// one memory buffer of 100 ms of one PCM format (or, for a queue that only receives whole samples,
// whatever the producer appended). One producer writes (Write or AddSample), one consumer takes
// the head (TakeSample); the list is guarded by m_cs. The chunk being filled belongs to the single
// writing thread and is not guarded.
//
// Every sample in the list carries one reference that belongs to the queue; a taken sample's
// reference passes to the taker, who releases it exactly once.
//
// Chunks are recycled: the queue keeps a reference to each chunk it made (up to kMaxPooled) and
// fills one again once every taker has released it, so a running recording makes no new chunk
// after its first moments. A recycled chunk keeps its old time and duration until the consumer sets
// them (every consumer does, before it writes the chunk).
#include "platform/media/mediabuffer.h"
#include "platform/media/sample.h"

#include <list>
#include <mutex>
#include <vector>

class CSampleQueue {
 public:
  // cbChunk: bytes of one chunk, block align x rate x 100 / 1000 of the carried format; 0 for a
  // queue that only receives whole samples through AddSample.
  explicit CSampleQueue(UINT32 cbChunk);
  // Releases every queued sample and drops a partly filled chunk (its buffer unlocked first).
  // Only after every thread that uses the queue has ended.
  ~CSampleQueue();
  CSampleQueue(const CSampleQueue &) = delete;
  CSampleQueue &operator=(const CSampleQueue &) = delete;

  // Any thread (under the lock): appends the sample with a reference of its own; the caller keeps
  // its reference.
  void AddSample(platform::media::Sample *pSample);
  // Producer thread only: appends count PCM bytes (zeros when pData is null) to the chunk being
  // filled and queues every chunk that becomes full. On a failure the partly filled chunk is lost
  // (chunks already queued stay). E_INVALIDARG on a queue without a chunk size.
  HRESULT Write(const BYTE *pData, UINT32 count);
  // Consumer thread: removes the head under the lock; its reference passes to the caller. FALSE
  // (and *ppSample null) when the list is empty.
  BOOL TakeSample(platform::media::Sample **ppSample);

  std::list<platform::media::Sample *> m_list;  // complete chunks, one queue reference each
  std::recursive_mutex m_cs;                     // guards m_list
  UINT32 m_cbChunk;                              // bytes of one chunk; 0 = whole samples only
  UINT32 m_cbFilled = 0;                         // bytes written into the chunk being filled
  platform::media::Sample *m_pSample = nullptr;       // the chunk being filled, or null
  platform::media::MediaBuffer *m_pBuffer = nullptr;  // its buffer of m_cbChunk bytes, or null
  BYTE *m_pData = nullptr;                            // m_pBuffer's locked memory while filling
  // Chunks made by this queue with one pool reference each; producer thread only.
  static constexpr std::size_t kMaxPooled = 32;
  std::vector<platform::media::Sample *> m_pool;
  UINT32 m_nChunksMade = 0;  // chunks made so far (pooled or not); producer thread only

 private:
  void DropChunk();
  // The chunk to fill next into m_pSample/m_pBuffer: a pooled one that nobody else holds, else a
  // new one (pooled while there is room).
  HRESULT NextChunk();
};
