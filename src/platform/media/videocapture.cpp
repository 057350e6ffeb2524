/*
 * Exposes FFmpeg capture inputs (V4L2 device nodes, or lavfi test graphs chosen by an environment
 * variable) as Media Foundation–style activation objects and live media sources.
 * MFEnumDeviceSources builds CaptureDeviceActivate objects, from a test enumerator or from
 * SystemDevices. ActivateObject opens one WebcamSource lazily and caches it. The WebcamSource
 * opens the input and decoder, describes a single RGB32 stream, and starts a reader thread that
 * decodes continuously. A frame is converted to BGRA and queued as MEMediaSample on the
 * WebcamStream only while the source is started and a RequestSample is pending; Start, Stop and
 * delivery queue their events under one mutex, so the events keep their order.
 */
#include "platform/media/videocapture.h"

#include "platform/media/averror.h"
#include "platform/media/packedscale.h"
#include "platform/media/sample.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform::media {

// Answers IID_IMFActivate itself; every other IID is left to the Attributes base.
HRESULT IMFActivate::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMFActivate) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  return Attributes::QueryInterface(riid, ppv);
}

// A zero-byte request still allocates one byte, so a successful call never returns null.
void *CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void *p) { std::free(p); }

namespace {

// The identifier given to the single stream descriptor.
constexpr DWORD kStreamId = 0;

class WebcamSource;

// The only stream of a WebcamSource. Its own event queue carries the stream events and samples,
// and RequestSample only bumps the source's pending count.
class WebcamStream final : public QueuedEventGenerator<IMFMediaStream> {
 public:
  WebcamStream(WebcamSource *source, StreamDescriptor *sd) : m_source(source), m_sd(sd) {}
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFMediaEventGenerator || riid == IID_IMFMediaStream) {
      AddRef();
      *ppv = static_cast<IMFMediaStream *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetMediaSource(IMFMediaSource **pp) override;
  // The caller receives an added reference to the descriptor and must release it.
  HRESULT GetStreamDescriptor(StreamDescriptor **pp) override {
    if (!pp) return E_POINTER;
    *pp = m_sd.Get();
    (*pp)->AddRef();
    return S_OK;
  }
  HRESULT RequestSample(IUnknown *) override;

  // Returns a raw pointer without adding a reference; the source uses it to queue the stream's
  // events.
  IMFMediaEventQueue *Queue() { return m_queue.Get(); }

 private:
  WebcamSource *m_source;  // the source owns the stream and outlives every call into it
  ComPtr<StreamDescriptor> m_sd;
};

// A live source over one FFmpeg input. The reader thread runs from activation to Shutdown and
// drains the device all along; frames go out only while started and while requests are pending.
class WebcamSource final : public QueuedEventGenerator<IMFMediaSource> {
 public:
  // If OpenInput fails partway, Shutdown frees whatever FFmpeg state was already set up and shuts
  // the queues before the adopted reference drops.
  static HRESULT Open(const QString &format, const QString &url, WebcamSource **out) {
    auto src = ComPtr<WebcamSource>::Adopt(new WebcamSource);
    HRESULT hr = src->OpenInput(format, url);
    if (FAILED(hr)) {
      src->Shutdown();
      return hr;
    }
    *out = src.Detach();
    return S_OK;
  }

  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFMediaEventGenerator || riid == IID_IMFMediaSource) {
      AddRef();
      *ppv = static_cast<IMFMediaSource *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetCharacteristics(DWORD *p) override {
    if (!p) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_shutdown) return MF_E_SHUTDOWN;
    *p = MFMEDIASOURCE_IS_LIVE;
    return S_OK;
  }
  HRESULT CreatePresentationDescriptor(PresentationDescriptor **pp) override {
    if (!pp) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_shutdown) return MF_E_SHUTDOWN;
    return m_pd->Clone(pp);
  }
  // The descriptor and start position are ignored. The first Start announces the stream with
  // MENewStream and later ones use MEUpdatedStream. The source events come before MEStreamStarted
  // because all of them are queued under m_lock.
  HRESULT Start(PresentationDescriptor *, const GUID *fmt, const PROPVARIANT *) override {
    if (fmt && *fmt != GUID_NULL) return MF_E_UNSUPPORTED_TIME_FORMAT;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_shutdown) return MF_E_SHUTDOWN;
    PROPVARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = static_cast<IMFMediaStream *>(m_stream.Get());
    m_queue->QueueEventParamVar(m_announced ? MEUpdatedStream : MENewStream, GUID_NULL, S_OK, &v);
    m_announced = true;
    m_started = true;
    m_queue->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, nullptr);
    m_stream->Queue()->QueueEventParamVar(MEStreamStarted, GUID_NULL, S_OK, nullptr);
    return S_OK;
  }
  // Pending requests are cleared, so after a later Start only new requests are served; frames read
  // meanwhile are dropped in Deliver.
  HRESULT Stop() override {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_shutdown) return MF_E_SHUTDOWN;
    m_started = false;
    m_pending = 0;
    m_queue->QueueEventParamVar(MESourceStopped, GUID_NULL, S_OK, nullptr);
    m_stream->Queue()->QueueEventParamVar(MEStreamStopped, GUID_NULL, S_OK, nullptr);
    return S_OK;
  }
  // A camera cannot hold its picture.
  HRESULT Pause() override { return MF_E_INVALID_STATE_TRANSITION; }
  // A second call returns S_OK at once. The flags are set under the lock first, so Deliver and
  // Request stop; m_abort then ends the read loop and interrupts a blocking read. The thread is
  // joined before the FFmpeg contexts it uses are freed.
  HRESULT Shutdown() override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_shutdown) return S_OK;
      m_shutdown = true;
      m_started = false;
    }
    m_abort = true;
    if (m_reader.joinable()) m_reader.join();
    // The device closes here, so another program (or another activation) can open it.
    if (m_codec) avcodec_free_context(&m_codec);
    if (m_input) avformat_close_input(&m_input);
    if (m_sws) sws_freeContext(m_sws);
    m_sws = nullptr;
    if (m_queue) m_queue->Shutdown();
    if (m_stream) m_stream->Queue()->Shutdown();
    return S_OK;
  }

  // Each counted request is answered by at most one delivered sample.
  HRESULT Request() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_shutdown) return MF_E_SHUTDOWN;
    if (!m_started) return MF_E_MEDIA_SOURCE_WRONGSTATE;
    m_pending++;
    return S_OK;
  }

 private:
  WebcamSource() = default;
  ~WebcamSource() override { Shutdown(); }

  // FFmpeg polls this during blocking I/O; a nonzero result aborts the operation, so Shutdown is
  // not held up by a stalled device.
  static int Interrupt(void *opaque) { return static_cast<WebcamSource *>(opaque)->m_abort.load() ? 1 : 0; }

  // On any failure the members already set stay in place for Shutdown to free. libavdevice
  // registration runs once per process.
  HRESULT OpenInput(const QString &format, const QString &url) {
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
    const AVInputFormat *fmt = av_find_input_format(format.toUtf8().constData());
    if (!fmt) return MF_E_NOT_AVAILABLE;
    m_input = avformat_alloc_context();
    // Set before avformat_open_input, so the open itself can also be interrupted.
    m_input->interrupt_callback = {&WebcamSource::Interrupt, this};
    AVDictionary *opts = nullptr;
    int err = avformat_open_input(&m_input, url.toUtf8().constData(), fmt, &opts);
    av_dict_free(&opts);
    if (err < 0) return HresultFromAvError(err);  // m_input is freed on failure
    if ((err = avformat_find_stream_info(m_input, nullptr)) < 0) return HresultFromAvError(err);
    m_videoIndex = av_find_best_stream(m_input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_videoIndex < 0) return MF_E_INVALID_STREAM_DATA;
    AVStream *st = m_input->streams[m_videoIndex];
    const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec) return MF_E_TOPO_CODEC_NOT_FOUND;
    m_codec = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(m_codec, st->codecpar);
    if ((err = avcodec_open2(m_codec, dec, nullptr)) < 0) return HresultFromAvError(err);
    m_width = m_codec->width;
    m_height = m_codec->height;
    if (m_width <= 0 || m_height <= 0) return MF_E_INVALIDMEDIATYPE;
    // avg_frame_rate is preferred; if its numerator is 0, r_frame_rate is used; if that is invalid
    // too, 30/1 is assumed.
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = {30, 1};

    // The stream always advertises RGB32 at the decoder's size. For example, 640x480 gives a
    // stride of 2560 bytes, which Deliver must match.
    ComPtr<MediaType> type = MediaType::Create();
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    SetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, UINT32(m_width), UINT32(m_height));
    SetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, UINT32(rate.num), UINT32(rate.den));
    SetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(m_width * 4));
    type->SetUINT32(MF_MT_INTERLACE_MODE, 2);
    MediaType *types[] = {type.Get()};
    ComPtr<StreamDescriptor> sd;
    HRESULT hr = MFCreateStreamDescriptor(kStreamId, 1, types, &sd);
    if (FAILED(hr)) return hr;
    ComPtr<MediaTypeHandler> handler;
    sd->GetMediaTypeHandler(&handler);
    handler->SetCurrentMediaType(type.Get());
    StreamDescriptor *sds[] = {sd.Get()};
    hr = MFCreatePresentationDescriptor(1, sds, &m_pd);
    if (FAILED(hr)) return hr;
    // Stream 0 is selected here, so every clone from CreatePresentationDescriptor shows it
    // selected.
    m_pd->SelectStream(0);
    // The thread starts last, after every member it reads has been set.
    m_stream = ComPtr<WebcamStream>::Adopt(new WebcamStream(this, sd.Get()));
    m_reader = std::thread([this] { ReadLoop(); });
    return S_OK;
  }

  // Runs on m_reader until m_abort or a read error. Timestamps come from the steady clock since
  // the loop began, not from packet timestamps.
  void ReadLoop() {
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const auto t0 = std::chrono::steady_clock::now();
    while (!m_abort) {
      const int err = av_read_frame(m_input, pkt);
      // No packet is ready yet; the loop retries, checking m_abort on each pass.
      if (err == AVERROR(EAGAIN)) continue;
      if (err < 0) {
        // The device went away or the input ended: the stream reports it once.
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_shutdown) m_stream->Queue()->QueueEventParamVar(MEError, GUID_NULL, HresultFromAvError(err), nullptr);
        break;
      }
      // Packets of other streams, and packets the decoder rejects, are discarded. One packet may
      // yield several frames.
      if (pkt->stream_index == m_videoIndex && avcodec_send_packet(m_codec, pkt) >= 0) {
        while (avcodec_receive_frame(m_codec, frame) >= 0) {
          // Example: 1.5 s after start gives 1,500,000,000 ns / 100 = 15,000,000 units of 100 ns.
          const LONGLONG time = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count() / 100;
          Deliver(frame, time);
          av_frame_unref(frame);
        }
      }
      av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }

  // The first check under the lock skips conversion when nobody wants the frame. Conversion runs
  // outside the lock, and m_sws and m_scaler are touched only by the reader thread. The state is
  // checked again because Stop or Shutdown may have run meanwhile; only then is the request
  // consumed and the sample queued.
  void Deliver(const AVFrame *frame, LONGLONG time) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (!m_started || m_pending == 0) return;  // nobody asked: the frame is dropped
    }
    // Example: 640x480 gives 640 * 480 * 4 = 1,228,800 bytes.
    const DWORD bytes = DWORD(m_width) * DWORD(m_height) * 4;
    ComPtr<MediaBuffer> buffer = MediaBuffer::Create(bytes);
    BYTE *data = nullptr;
    if (!buffer || FAILED(buffer->Lock(&data, nullptr, nullptr))) return;
    // The cached context is reused while the frame's size and format stay the same, and rebuilt if
    // they change; the output is always scaled to the advertised size. If no context can be made,
    // the frame is dropped after unlocking.
    m_sws = sws_getCachedContext(m_sws, frame->width, frame->height, AVPixelFormat(frame->format), m_width, m_height,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_sws) {
      uint8_t *dst[4] = {data, nullptr, nullptr, nullptr};
      int stride[4] = {m_width * 4, 0, 0, 0};
      m_scaler.Scale(m_sws, frame, AV_PIX_FMT_BGRA, m_width, m_height, dst, stride);
    }
    buffer->Unlock();
    if (!m_sws) return;
    buffer->SetCurrentLength(bytes);
    ComPtr<Sample> sample = Sample::Create();
    sample->AddBuffer(buffer.Get());
    sample->SetSampleTime(time);
    // Each sample is marked a clean point.
    sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_started || m_pending == 0) return;
    m_pending--;
    PROPVARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = static_cast<IUnknown *>(static_cast<Attributes *>(sample.Get()));
    m_stream->Queue()->QueueEventParamVar(MEMediaSample, GUID_NULL, S_OK, &v);
  }

  friend class WebcamStream;
  std::mutex m_lock;  // guards the state below the line and every queued event's order
  bool m_shutdown = false;
  bool m_started = false;
  // Records that MENewStream was sent, so restarts send MEUpdatedStream instead.
  bool m_announced = false;
  // Outstanding RequestSample calls since the last Start.
  int m_pending = 0;
  ComPtr<WebcamStream> m_stream;
  ComPtr<PresentationDescriptor> m_pd;
  // Reader thread only (and Open/Shutdown around it):
  std::atomic<bool> m_abort{false};
  std::thread m_reader;
  AVFormatContext *m_input = nullptr;
  AVCodecContext *m_codec = nullptr;
  SwsContext *m_sws = nullptr;
  PackedScaler m_scaler;  // the camera's thread
  // Stays -1 until OpenInput finds the best video stream.
  int m_videoIndex = -1;
  int m_width = 0, m_height = 0;
};

// m_source is a raw pointer; the caller gets its own added reference.
HRESULT WebcamStream::GetMediaSource(IMFMediaSource **pp) {
  if (!pp) return E_POINTER;
  *pp = m_source;
  (*pp)->AddRef();
  return S_OK;
}

// The token is ignored; this fails with MF_E_MEDIA_SOURCE_WRONGSTATE while the source is not
// started.
HRESULT WebcamStream::RequestSample(IUnknown *) { return m_source->Request(); }

// Describes one device through attributes (type, friendly name, and the URL as symbolic link),
// with the FFmpeg input format kept aside. Activation opens the source once and returns that same
// source until ShutdownObject or DetachObject.
class CaptureDeviceActivate final : public IMFActivate {
 public:
  CaptureDeviceActivate(const QString &name, const QString &format, const QString &url) : m_format(format) {
    SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, name);
    SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, url);
  }
  HRESULT ActivateObject(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    std::lock_guard<std::mutex> g(m_objLock);
    if (!m_object) {
      QString url;
      // The URL is read back from the attribute, so changing that attribute before the first
      // activation changes which device opens.
      GetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, &url);
      WebcamSource *src = nullptr;
      HRESULT hr = WebcamSource::Open(m_format, url, &src);
      if (FAILED(hr)) return hr;
      m_object = ComPtr<IMFMediaSource>::Adopt(src);
    }
    return m_object->QueryInterface(riid, ppv);
  }
  // Shuts the cached source down, which closes the device; the next ActivateObject opens a fresh
  // source.
  HRESULT ShutdownObject() override {
    std::lock_guard<std::mutex> g(m_objLock);
    if (m_object) m_object->Shutdown();
    m_object = nullptr;
    return S_OK;
  }
  // Forgets the cached source without shutting it down; it lives on for whoever still holds
  // references.
  HRESULT DetachObject() override {
    std::lock_guard<std::mutex> g(m_objLock);
    m_object = nullptr;
    return S_OK;
  }

 private:
  const QString m_format;
  std::mutex m_objLock;
  ComPtr<IMFMediaSource> m_object;
};

// Guards g_testEnumerator.
std::mutex g_enumLock;
DeviceEnumerator g_testEnumerator;

// VORLIX_TEST_WEBCAM set to "fake" gives no devices, and "fake:A;B" gives one lavfi device per
// non-empty name, all showing the same test graph. Otherwise the V4L2 capture devices are listed.
std::vector<ComPtr<IMFActivate>> SystemDevices() {
  std::vector<ComPtr<IMFActivate>> out;
  const QByteArray test = qgetenv("VORLIX_TEST_WEBCAM");
  if (test == "fake") return out;
  if (test.startsWith("fake:")) {
    for (const QString &name : QString::fromUtf8(test.mid(5)).split(QLatin1Char(';'), Qt::SkipEmptyParts))
      out.push_back(CreateCaptureDeviceActivate(name, QStringLiteral("lavfi"), FakeWebcamGraph()));
    return out;
  }
  static std::once_flag once;
  std::call_once(once, [] { avdevice_register_all(); });
  const AVInputFormat *v4l2 = av_find_input_format("video4linux2");
  if (!v4l2) return out;
  AVDeviceInfoList *list = nullptr;
  if (avdevice_list_input_sources(v4l2, nullptr, nullptr, &list) < 0 || !list) return out;
  // libavdevice lists the nodes that are capture devices; order them by node number.
  std::vector<std::pair<int, AVDeviceInfo *>> nodes;
  for (int i = 0; i < list->nb_devices; ++i) {
    const QString dev = QString::fromUtf8(list->devices[i]->device_name);
    QString digits = dev;
    // The greedy pattern strips everything up to the last "video", so "/dev/video2" leaves "2" and
    // node 2. Names without a number sort at 1 << 20, after numbered nodes, and the stable sort
    // keeps the listing order among equals.
    digits.remove(QRegularExpression(QStringLiteral("^.*video")));
    bool ok = false;
    const int n = digits.toInt(&ok);
    nodes.emplace_back(ok ? n : 1 << 20, list->devices[i]);
  }
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (const auto &[n, info] : nodes) {
    // The device description is preferred as the friendly name, and the device path is used when
    // it is absent.
    const QString name = info->device_description ? QString::fromUtf8(info->device_description)
                                                  : QString::fromUtf8(info->device_name);
    out.push_back(CreateCaptureDeviceActivate(name, QStringLiteral("video4linux2"), QString::fromUtf8(info->device_name)));
  }
  // Freed only after each activation has copied its strings into QStrings.
  avdevice_free_list_devices(&list);
  return out;
}

}  // namespace

ComPtr<IMFActivate> CreateCaptureDeviceActivate(const QString &name, const QString &format, const QString &url) {
  return ComPtr<IMFActivate>::Adopt(new CaptureDeviceActivate(name, format, url));
}

// Two solid-colour 320x480 sources side by side give a 640x480 picture at 30 fps, paced to real
// time.
QString FakeWebcamGraph() {
  return QStringLiteral(
      "color=c=red:s=320x480:r=30[l];color=c=blue:s=320x480:r=30[r];"
      "[l][r]hstack,format=rgb24,realtime[out0]");
}

// An enumerator that tests false restores system enumeration.
void SetDeviceEnumeratorForTest(DeviceEnumerator enumerator) {
  std::lock_guard<std::mutex> g(g_enumLock);
  g_testEnumerator = std::move(enumerator);
}

// Only the video-capture source type yields devices; any other type succeeds with none. The
// enumerator is copied under the lock and called outside it. The array comes from CoTaskMemAlloc
// and holds one detached reference per device, which the caller releases before freeing the array
// with CoTaskMemFree.
HRESULT MFEnumDeviceSources(Attributes *pAttributes, IMFActivate ***ppp, UINT32 *pc) {
  if (!pAttributes || !ppp || !pc) return E_POINTER;
  *ppp = nullptr;
  *pc = 0;
  GUID type{};
  if (FAILED(pAttributes->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &type))) return E_INVALIDARG;
  std::vector<ComPtr<IMFActivate>> devices;
  if (type == MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID) {
    DeviceEnumerator test;
    {
      std::lock_guard<std::mutex> g(g_enumLock);
      test = g_testEnumerator;
    }
    devices = test ? test() : SystemDevices();
  }
  // With no devices the call succeeds with a null array and a count of 0.
  if (devices.empty()) return S_OK;
  auto **arr = static_cast<IMFActivate **>(CoTaskMemAlloc(sizeof(IMFActivate *) * devices.size()));
  if (!arr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < devices.size(); ++i) arr[i] = devices[i].Detach();
  *ppp = arr;
  *pc = UINT32(devices.size());
  return S_OK;
}

}  // namespace platform::media
