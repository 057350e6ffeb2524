/*
 * Copies a media file through a source reader and a sink writer, either passing each stream
 * through compressed or re-encoding its audio or video, with an optional start position and
 * length. Copy opens both ends from shared attributes. ConfigureStreams then counts the streams,
 * SelectStreams picks them and AddStream gives each selected one a writer stream, building target
 * types and negotiating a decoded format when re-encoding. With a start position the reader is
 * seeked twice around DetermineTimestampAdjustment, and ProcessSamples then moves samples until
 * every selected stream has ended.
 */
#include "document/mediacopier.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using platform::ComPtr;
using namespace platform::media;

// Returns null when any of the three attribute stores cannot be made; the partly built copier is
// dropped through Release, so the destructor still runs.
CMediaCopier *CMediaCopier::Create() {
  auto *copier = new CMediaCopier();
  if (FAILED(CreateAttributes(&copier->m_pAttributes, 1)) || FAILED(CreateAttributes(&copier->m_pAudioAttributes, 1)) ||
      FAILED(CreateAttributes(&copier->m_pVideoAttributes, 1))) {
    copier->Release();
    return nullptr;
  }
  return copier;
}

LONG CMediaCopier::Release() {
  const LONG left = --m_nRef;
  if (left == 0) delete this;
  return left;
}

CMediaCopier::~CMediaCopier() {
  // The writer is not finalised here: a copy that did not finish leaves an unusable file, which
  // the caller deletes.
  m_pReader = nullptr;
  m_pWriter = nullptr;
  delete[] m_pStreams;
}

// Keeps only the first error, so the generic messages added while a failure unwinds ("Failed to
// configure streams", "Failed to copy") never hide the specific one. Returns the code so callers
// can return SetError(...) directly.
HRESULT CMediaCopier::SetError(HRESULT hr, const char *text) {
  if (m_hrError == S_OK) {
    m_hrError = hr;
    m_pszError = text;
  }
  return hr;
}

HRESULT CMediaCopier::Copy(const QString &source, const QString &target) {
  HRESULT hr = S_OK;
  if (source.isEmpty() || target.isEmpty()) return SetError(E_INVALIDARG, "Source and target filenames are required");
  m_pszSource = &source;
  m_pszTarget = &target;
  m_bPassThrough = FALSE;
  m_llAdjustment = 0;
  m_hrError = S_OK;
  m_pszError = nullptr;

  // Every early return inside the lambda lands on the one SetError below, which adds nothing when
  // a more specific error is already kept.
  [&] {
    m_pAttributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, m_bHardware ? 1 : 0);
    ComPtr<ReadWriteClassFactory> factory;
    hr = CreateReadWriteClassFactory(&factory);
    if (SUCCEEDED(hr)) hr = factory->CreateSourceReaderFromURL(source, m_pAttributes, &m_pReader);
    if (SUCCEEDED(hr)) hr = factory->CreateSinkWriterFromURL(target, m_pAttributes, &m_pWriter);
    if (FAILED(hr)) {
      m_pReader = nullptr;
      m_pWriter = nullptr;
      SetError(hr, "Failed to create source reader and sink writer objects");
      return;
    }
    hr = ConfigureStreams();
    if (FAILED(hr)) return;

    if (m_llStart != 0) {
      PropVariantHolder chars;
      hr = m_pReader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS,
                                               &chars);
      if (FAILED(hr)) return;
      // The characteristics must be a 32-bit unsigned value with the seek bit set; otherwise the
      // start position is refused rather than ignored.
      if (chars.vt != VT_UI4 || !(chars.ulVal & 0x2 /* can seek */)) {
        hr = SetError(MF_E_INVALIDREQUEST, "Cannot set a start position since the source is not seekable");
        return;
      }
      PROPVARIANT pos;
      pos.vt = VT_I8;
      pos.hVal = m_llStart;
      hr = m_pReader->SetCurrentPosition(GUID_NULL, pos);
      if (FAILED(hr)) {
        SetError(hr, "Failed in call to IMFSourceReader::SetCurrentPosition");
        return;
      }
      // Finding the adjustment reads samples and so moves the reader past the start.
      hr = DetermineTimestampAdjustment();
      if (FAILED(hr)) return;
      // The samples read to find the adjustment are read again.
      hr = m_pReader->SetCurrentPosition(GUID_NULL, pos);
      if (FAILED(hr)) {
        SetError(hr, "Failed in call to IMFSourceReader::SetCurrentPosition");
        return;
      }
    }

    PropVariantHolder duration;
    hr = m_pReader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration);
    if (FAILED(hr)) {
      SetError(hr, "Failed to failed to determine content duration");
      return;
    }
    // Content length is the duration minus the adjustment, at least 1, and a missing or zero
    // duration gives 1. Example: duration 600,000,000 and adjustment 100,000,000 give 500,000,000;
    // a requested length of 0 or 700,000,000 becomes 500,000,000, while 200,000,000 stays.
    // m_llLength is then never zero, and ProcessSamples divides by it.
    LONGLONG content = 1;
    if (duration.vt == VT_UI8 && duration.uhVal != 0) content = std::max<LONGLONG>(LONGLONG(duration.uhVal) - m_llAdjustment, 1);
    if (m_llLength == 0 || UINT64(content) < UINT64(m_llLength)) m_llLength = content;

    hr = ProcessSamples();
  }();
  if (FAILED(hr)) SetError(hr, "Failed to copy");
  return hr;
}

// Counts streams by probing indexes until the reader answers MF_E_INVALIDSTREAMNUMBER: with three
// streams, 0 to 2 answer and 3 ends the loop with count 3. Any other failure ends the count with
// that error.
HRESULT CMediaCopier::ConfigureStreams() {
  HRESULT hr = S_OK;
  DWORD count = 0;
  for (;; ++count) {
    BOOL selected = FALSE;
    hr = m_pReader->GetStreamSelection(count, &selected);
    if (hr == MF_E_INVALIDSTREAMNUMBER) {
      hr = S_OK;
      break;
    }
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr) && count == 0) hr = SetError(E_FAIL, "No available streams");
  if (SUCCEEDED(hr)) {
    delete[] m_pStreams;
    // The trailing () zero-initialises each entry, so sample counts, end-of-segment marks and
    // writer indexes start fresh for this copy.
    m_pStreams = new COPY_STREAM_INFO[count]();
    m_nStreams = count;
    hr = SelectStreams();
  }
  // Only selected streams get a writer stream; the others keep writer index 0, which is never used
  // because ProcessSamples skips them.
  for (DWORD i = 0; SUCCEEDED(hr) && i < m_nStreams; ++i)
    if (m_pStreams[i].bSelected) hr = AddStream(i);
  if (FAILED(hr)) SetError(hr, "Failed to configure streams");
  return hr;
}

HRESULT CMediaCopier::SelectStreams() {
  HRESULT hr = S_OK;
  m_nSelected = 0;
  bool haveAudio = false, haveVideo = false;
  for (DWORD i = 0; SUCCEEDED(hr) && i < m_nStreams; ++i) {
    ComPtr<MediaType> type;
    hr = m_pReader->GetNativeMediaType(i, 0, &type);
    if (FAILED(hr)) break;
    GUID major{};
    hr = type->GetMajorType(&major);
    if (FAILED(hr)) break;
    COPY_STREAM_INFO &info = m_pStreams[i];
    info.nKind = major == MFMediaType_Audio ? 1 : major == MFMediaType_Video ? 2 : 3;
    haveAudio |= info.nKind == 1;
    haveVideo |= info.nKind == 2;
    const bool drop = (info.nKind == 1 && m_bDropAudio) || (info.nKind == 2 && m_bDropVideo) ||
                      (info.nKind == 3 && m_bDropOther);
    info.bSelected = !drop;
    if (!drop) ++m_nSelected;
    hr = m_pReader->SetStreamSelection(i, info.bSelected);
  }
  if (SUCCEEDED(hr) && m_nSelected == 0) return SetError(E_FAIL, "No streams were selected");
  if (SUCCEEDED(hr)) {
    if (!haveAudio) m_bReencodeAudio = FALSE;
    if (!haveVideo) m_bReencodeVideo = FALSE;
  }
  if (FAILED(hr)) SetError(hr, "Failed to configure stream selection");
  return hr;
}

HRESULT CMediaCopier::AddStream(DWORD stream) {
  COPY_STREAM_INFO &info = m_pStreams[stream];
  ComPtr<MediaType> native;
  HRESULT hr = m_pReader->GetNativeMediaType(stream, 0, &native);
  if (FAILED(hr)) return hr;
  ComPtr<MediaType> target;
  // A target type is made only for audio or video whose re-encode flag is set; otherwise target
  // stays null and the stream passes through.
  if (info.nKind == 1 && m_bReencodeAudio) hr = CreateTargetAudioType(native, &target);
  else if (info.nKind == 2 && m_bReencodeVideo) hr = CreateTargetVideoType(native, &target);
  if (FAILED(hr)) return hr;
  const bool reencode = bool(target);
  if (!reencode) {
    target = native;
    // One pass-through stream sets m_bPassThrough for the whole copy, which changes how
    // DetermineTimestampAdjustment and ProcessSamples treat every stream.
    m_bPassThrough = TRUE;
  }
  hr = m_pWriter->AddStream(target, &info.dwWriterIndex);
  if (FAILED(hr)) return SetError(hr, "Failed in call to IMFSinkWriter::AddStream");
  if (!reencode) return S_OK;
  if (info.nKind == 1) {
    static const GUID kAudio[] = {MFAudioFormat_Float, MFAudioFormat_PCM};
    return NegotiateFormat(stream, MFMediaType_Audio, kAudio, 2);
  }
  static const GUID kVideo[] = {MFVideoFormat_NV12, MFVideoFormat_YV12, MFVideoFormat_YUY2, MFVideoFormat_RGB32};
  return NegotiateFormat(stream, MFMediaType_Video, kVideo, 4);
}

// Offers the reader each subtype in turn in a type that holds only the major type and the subtype.
// It reads back the full type the reader settles on and offers it to the writer as input. The
// first subtype both accept wins: if the reader refuses NV12 but the writer takes the YV12 it
// gives, YV12 is used. Failing to read the type back aborts.
HRESULT CMediaCopier::NegotiateFormat(DWORD stream, REFGUID major, const GUID *subtypes, int count) {
  ComPtr<MediaType> partial;
  HRESULT hr = CreateMediaType(&partial);
  if (FAILED(hr)) return hr;
  partial->SetGUID(MF_MT_MAJOR_TYPE, major);
  for (int i = 0; i < count; ++i) {
    partial->SetGUID(MF_MT_SUBTYPE, subtypes[i]);
    if (FAILED(m_pReader->SetCurrentMediaType(stream, nullptr, partial))) continue;
    ComPtr<MediaType> full;
    hr = m_pReader->GetCurrentMediaType(stream, &full);
    if (FAILED(hr)) return hr;
    if (SUCCEEDED(m_pWriter->SetInputMediaType(m_pStreams[stream].dwWriterIndex, full, nullptr))) return S_OK;
  }
  return SetError(MF_E_INVALIDMEDIATYPE, "Failed to negotiate a format between the source reader and sink writer");
}

namespace {

// A value from the store, else (only when the store lacks it) from the native type.
template <typename T, typename Get>
HRESULT FromStoreOrNative(Attributes *store, Attributes *native, Get get, T *out) {
  // Falls back to the native type only when the store lacks the key; any other failure from the
  // store is returned as it is.
  HRESULT hr = get(store, out);
  if (hr == MF_E_ATTRIBUTENOTFOUND) hr = get(native, out);
  return hr;
}

}  // namespace

// Subtype, frame size and frame rate are required from the store or the native type, while aspect
// ratio, interlace mode and bit rate have defaults. Each lambda builds a getter for one key.
HRESULT CMediaCopier::CreateTargetVideoType(MediaType *native, MediaType **out) {
  *out = nullptr;
  ComPtr<MediaType> t;
  HRESULT hr = CreateMediaType(&t);
  auto guid = [](REFGUID key) { return [key](Attributes *a, GUID *v) { return a->GetGUID(key, v); }; };
  auto u64 = [](REFGUID key) { return [key](Attributes *a, UINT64 *v) { return a->GetUINT64(key, v); }; };
  auto u32 = [](REFGUID key) { return [key](Attributes *a, UINT32 *v) { return a->GetUINT32(key, v); }; };
  GUID sub{};
  UINT64 size = 0, rate = 0, aspect = 0;
  UINT32 interlace = 0, bitrate = 0;
  if (SUCCEEDED(hr)) hr = FromStoreOrNative(m_pVideoAttributes.Get(), native, guid(MF_MT_SUBTYPE), &sub);
  if (SUCCEEDED(hr)) hr = FromStoreOrNative(m_pVideoAttributes.Get(), native, u64(MF_MT_FRAME_SIZE), &size);
  if (SUCCEEDED(hr)) hr = FromStoreOrNative(m_pVideoAttributes.Get(), native, u64(MF_MT_FRAME_RATE), &rate);
  if (SUCCEEDED(hr)) {
    if (FAILED(FromStoreOrNative(m_pVideoAttributes.Get(), native, u64(MF_MT_PIXEL_ASPECT_RATIO), &aspect)))
      aspect = (UINT64(1) << 32) | 1;
    // A missing or 0 interlace mode becomes progressive; a missing bit rate becomes 500,000.
    if (FAILED(FromStoreOrNative(m_pVideoAttributes.Get(), native, u32(MF_MT_INTERLACE_MODE), &interlace)) ||
        interlace == 0)
      interlace = MFVideoInterlace_Progressive;
    if (FAILED(FromStoreOrNative(m_pVideoAttributes.Get(), native, u32(MF_MT_AVG_BITRATE), &bitrate))) bitrate = 500000;
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, sub);
    t->SetUINT64(MF_MT_FRAME_SIZE, size);
    t->SetUINT64(MF_MT_FRAME_RATE, rate);
    t->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, aspect);
    t->SetUINT32(MF_MT_INTERLACE_MODE, interlace);
    t->SetUINT32(MF_MT_AVG_BITRATE, bitrate);
    *out = t.Detach();
    return S_OK;
  }
  return SetError(hr, "Failed to create target video media type");
}

HRESULT CMediaCopier::CreateTargetAudioType(MediaType *native, MediaType **out) {
  *out = nullptr;
  GUID sub{};
  // Subtype from the store, else from the native type; lossless Windows Media audio is built by
  // CreateLosslessAudioType instead of being looked up.
  HRESULT hr = m_pAudioAttributes->GetGUID(MF_MT_SUBTYPE, &sub);
  if (hr == MF_E_ATTRIBUTENOTFOUND) hr = native->GetGUID(MF_MT_SUBTYPE, &sub);
  if (SUCCEEDED(hr) && sub == MFAudioFormat_WMAudio_Lossless) return CreateLosslessAudioType(native, out);
  UINT32 channels = 0, rate = 0;
  auto u32 = [](REFGUID key) { return [key](Attributes *a, UINT32 *v) { return a->GetUINT32(key, v); }; };
  if (SUCCEEDED(hr)) hr = FromStoreOrNative(m_pAudioAttributes.Get(), native, u32(MF_MT_AUDIO_NUM_CHANNELS), &channels);
  if (SUCCEEDED(hr)) hr = FromStoreOrNative(m_pAudioAttributes.Get(), native, u32(MF_MT_AUDIO_SAMPLES_PER_SECOND), &rate);
  std::vector<ComPtr<MediaType>> types;
  // Otherwise the encoder's output types for the subtype are searched for the first one with the
  // same channel count and sample rate; no match leaves MF_E_NO_MORE_TYPES.
  if (SUCCEEDED(hr)) hr = TranscodeGetAudioOutputAvailableTypes(sub, 0x3F, nullptr, &types);
  if (SUCCEEDED(hr)) {
    hr = MF_E_NO_MORE_TYPES;
    for (auto &type : types) {
      if (GetAttributeUINT32(type, MF_MT_AUDIO_NUM_CHANNELS, 0) != channels ||
          GetAttributeUINT32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0) != rate)
        continue;
      ComPtr<MediaType> t;
      hr = CreateMediaType(&t);
      if (SUCCEEDED(hr)) hr = type->CopyAllItems(t);
      if (SUCCEEDED(hr)) *out = t.Detach();
      break;
    }
  }
  if (FAILED(hr)) SetError(hr, "Failed to create target audio media type");
  return hr;
}

HRESULT CMediaCopier::CreateLosslessAudioType(MediaType *native, MediaType **out) {
  *out = nullptr;
  UINT32 channels = 0, rate = 0;
  auto u32 = [](REFGUID key) { return [key](Attributes *a, UINT32 *v) { return a->GetUINT32(key, v); }; };
  HRESULT hr = FromStoreOrNative(m_pAudioAttributes.Get(), native, u32(MF_MT_AUDIO_NUM_CHANNELS), &channels);
  if (SUCCEEDED(hr)) hr = FromStoreOrNative(m_pAudioAttributes.Get(), native, u32(MF_MT_AUDIO_SAMPLES_PER_SECOND), &rate);
  UINT32 bytes = 0, align = 0, bits = 0;
  if (SUCCEEDED(hr)) {
    // Fixed values per sample rate: 44100 gives 144004 bytes per second, alignment 13375 and 16
    // bits; 88200 gives the same with 24 bits; 48000 and 96000 give 144000, 12288 and 24 bits. Any
    // other rate fails with MF_E_NO_MORE_TYPES.
    switch (rate) {
      case 44100: bytes = 144004, align = 13375, bits = 16; break;
      case 88200: bytes = 144004, align = 13375, bits = 24; break;
      case 48000:
      case 96000: bytes = 144000, align = 12288, bits = 24; break;
      default: hr = MF_E_NO_MORE_TYPES; break;
    }
  }
  ComPtr<MediaType> t;
  if (SUCCEEDED(hr)) hr = CreateMediaType(&t);
  if (SUCCEEDED(hr)) {
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_WMAudio_Lossless);
    t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytes);
    t->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, align);
    t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bits);
    *out = t.Detach();
    return S_OK;
  }
  return SetError(hr, "Failed to create target WMAudio_Lossless media type");
}

// Finds, for each selected stream, the sample time nearest m_llStart after the seek, and keeps the
// smallest of these as m_llAdjustment, by which later timestamps are shifted. Samples are read
// from any stream until each selected stream is done.
HRESULT CMediaCopier::DetermineTimestampAdjustment() {
  struct Scratch {
    UINT seen = 0;
    LONGLONG nearest = 0;
    bool done = false;
  };
  std::vector<Scratch> scratch(m_nStreams);
  auto allDone = [&] {
    for (UINT i = 0; i < m_nStreams; ++i)
      if (m_pStreams[i].bSelected && !scratch[i].done) return false;
    return true;
  };
  while (!allDone()) {
    DWORD stream = 0, flags = 0;
    LONGLONG time = 0;
    ComPtr<Sample> sample;
    HRESULT hr = m_pReader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &stream, &flags, &time, &sample);
    if (FAILED(hr)) return SetError(hr, "Failed in call to IMFSourceReader::ReadSample while detemining timestamp adjustment");
    if (stream >= m_nStreams) return E_UNEXPECTED;
    Scratch &s = scratch[stream];
    if (s.done) continue;
    if (sample) {
      // With pass-through, the first sample after the seek is taken as it is.
      if (m_bPassThrough) {
        s.nearest = time;
        s.done = true;
      } else if (s.seen == 0) {
        s.nearest = time;
      } else {
        auto dist = [this](LONGLONG t) { return t > m_llStart ? t - m_llStart : m_llStart - t; };
        if (dist(time) >= dist(s.nearest)) s.done = true;
        else s.nearest = time;
      }
      ++s.seen;
    }
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) s.done = true;
  }
  // Streams that ended without a sample are left out of the minimum; when no stream had one, the
  // error below is returned.
  LONGLONG adjustment = std::numeric_limits<LONGLONG>::max();
  bool any = false;
  for (UINT i = 0; i < m_nStreams; ++i)
    if (m_pStreams[i].bSelected && scratch[i].seen > 0) {
      adjustment = std::min(adjustment, scratch[i].nearest);
      any = true;
    }
  m_llAdjustment = adjustment;
  if (!any) return SetError(E_FAIL, "Failed to determine the timestamp adjustment");
  return S_OK;
}

// Moves samples from reader to writer until every selected stream has ended, then finalises the
// writer; m_bCancel is checked before each read. Each sample is shifted by the adjustment when a
// start was set, its attributes are rebuilt, and progress is reported as a percentage of
// m_llLength.
HRESULT CMediaCopier::ProcessSamples() {
  HRESULT hr = m_pWriter->BeginWriting();
  if (FAILED(hr)) return SetError(hr, "Failed in call to IMFSinkWriter::BeginWriting");
  UINT ended = 0;
  for (;;) {
    if (m_bCancel) return SetError(E_ABORT, "Failed while processing samples");
    DWORD stream = 0, flags = 0;
    LONGLONG time = 0;
    ComPtr<Sample> sample;
    hr = m_pReader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &stream, &flags, &time, &sample);
    if (FAILED(hr)) return SetError(hr, "Failed in call to IMFSourceReader::ReadSample");
    if (stream >= m_nStreams) return E_UNEXPECTED;
    COPY_STREAM_INFO &info = m_pStreams[stream];
    if (!info.bSelected) continue;
    if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
      ComPtr<MediaType> type;
      hr = m_pReader->GetCurrentMediaType(stream, &type);
      if (SUCCEEDED(hr)) hr = m_pWriter->SetInputMediaType(info.dwWriterIndex, type, nullptr);
      if (FAILED(hr)) return SetError(hr, "Failed while handling a format change");
    }
    // Example: adjustment 950 and sample time 1100 give 150; times before the adjustment come out
    // negative.
    const LONGLONG t = m_llStart != 0 ? time - m_llAdjustment : time;
    bool endOfStream = (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0;
    if (sample && (m_bPassThrough || m_llStart == 0 || time >= m_llAdjustment)) {
      // With a length limit, the first sample past m_llLength ends that stream instead of being
      // written.
      if (m_bLength && t > m_llLength) {
        endOfStream = true;
      } else {
        // The decode time survives the clearing: the writer needs it to order B-frames.
        UINT64 decodeTime = 0;
        const bool hasDecodeTime = SUCCEEDED(sample->GetUINT64(MFSampleExtension_DecodeTimestamp, &decodeTime));
        hr = sample->SetSampleTime(t);
        if (SUCCEEDED(hr)) hr = sample->DeleteAllItems();
        if (SUCCEEDED(hr) && hasDecodeTime)
          hr = sample->SetUINT64(MFSampleExtension_DecodeTimestamp,
                                 UINT64(m_llStart != 0 ? LONGLONG(decodeTime) - m_llAdjustment : LONGLONG(decodeTime)));
        if (SUCCEEDED(hr) && info.nSamples == 0) hr = sample->SetUINT32(MFSampleExtension_Discontinuity, 1);
        if (SUCCEEDED(hr)) hr = sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
        if (FAILED(hr)) return SetError(hr, "Failed while processing samples");
        ++info.nSamples;
        hr = m_pWriter->WriteSample(info.dwWriterIndex, sample);
        if (FAILED(hr)) return SetError(hr, "Failed in call to IMFSinkWriter::WriteSample");
        if (m_pfnProgress)
          m_pfnProgress(UINT((UINT64(std::max<LONGLONG>(t, 0)) * 100) / UINT64(m_llLength)), m_pProgressContext);
      }
    }
    sample = nullptr;
    if (flags & MF_SOURCE_READERF_STREAMTICK) {
      hr = m_pWriter->SendStreamTick(info.dwWriterIndex, t);
      if (FAILED(hr)) return SetError(hr, "Failed while processing samples");
    }
    // bEndOfSegment ends each stream only once, even when a length cut is followed by the reader's
    // own end of stream; Finalize runs only when all selected streams have ended.
    if (endOfStream && !info.bEndOfSegment) {
      hr = m_pWriter->NotifyEndOfSegment(info.dwWriterIndex);
      if (FAILED(hr)) return SetError(hr, "Failed while processing samples");
      info.bEndOfSegment = TRUE;
      ++ended;
      if (ended == m_nSelected) {
        hr = m_pWriter->Finalize();
        if (FAILED(hr)) return SetError(hr, "Failed in call to IMFSinkWriter::Finalize");
        return S_OK;
      }
    }
  }
}
