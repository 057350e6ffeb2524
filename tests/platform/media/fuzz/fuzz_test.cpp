// Unusual and broken MP4 files through the source reader and the player: pictures from 1x1 to
// 64x64 (odd sizes too), sound only, fragmented, truncated, bytes changed in the index and in the
// first frames, not an MP4 at all. make_corpus.py makes them with a fixed seed. The well-formed
// files read and play to their end; the broken ones are refused or end. Nothing may crash, hang,
// or touch memory it does not own: the sanitizer build (VORLIX_SANITIZE) runs this under
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include "platform/media/mfplay.h"
#include "platform/media/sourcereader.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

using namespace platform;
using namespace platform::media;
using vorlix::test::SpinUntil;

namespace {

struct Entry {
  QString name;
  QString path;
  bool wellFormed = false;  // reads and plays to its end
};

// The corpus, made once per test process in its private HOME. Empty (and a failure) when the
// script or ffmpeg failed.
const std::vector<Entry> &Corpus() {
  static const std::vector<Entry> corpus = [] {
    std::vector<Entry> out;
    const QString dir = QString::fromStdString(vorlix::test::TestHome()) + "/fuzz-corpus";
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start("python3", {VORLIX_FUZZ_CORPUS_SCRIPT, dir});
    if (!script.waitForFinished(300000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
      ADD_FAILURE() << "make_corpus.py failed";
      return out;
    }
    QFile manifest(dir + "/corpus.tsv");
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
      const QStringList fields = in.readLine().split('\t');
      if (fields.size() == 2) out.push_back({fields[0], dir + "/" + fields[0], fields[1] == "plays"});
    }
    return out;
  }();
  return corpus;
}

// Reads every sample of every stream, compressed or decoded (video as `videoFormat`, sound as
// 16-bit PCM). The number of samples read, -1 when the reader reported an error. A broken file
// may claim any number of samples: reading stops after `limit`.
int ReadAll(SourceReader *r, bool decoded, const GUID &videoFormat, int limit = 3000) {
  int streams = 0;
  for (BOOL selected; r->GetStreamSelection(DWORD(streams), &selected) == S_OK;) ++streams;
  for (int s = 0; s < streams && decoded; ++s) {
    ComPtr<MediaType> native;
    if (FAILED(r->GetNativeMediaType(DWORD(s), 0, &native))) return -1;
    GUID major{};
    native->GetGUID(MF_MT_MAJOR_TYPE, &major);
    ComPtr<MediaType> partial = MediaType::Create();
    partial->SetGUID(MF_MT_MAJOR_TYPE, major);
    partial->SetGUID(MF_MT_SUBTYPE, major == MFMediaType_Video ? videoFormat : MFAudioFormat_PCM);
    if (FAILED(r->SetCurrentMediaType(DWORD(s), nullptr, partial))) return -1;
  }
  int samples = 0, ended = 0;
  while (ended < streams && samples < limit) {
    DWORD stream = 0, flags = 0;
    LONGLONG time = 0;
    ComPtr<Sample> sample;
    if (FAILED(r->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &stream, &flags, &time, &sample)) ||
        (flags & MF_SOURCE_READERF_ERROR))
      return -1;
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) ++ended;
    if (!sample) continue;
    ++samples;
    // Touch every byte: a sample must be as long as it says.
    DWORD length = 0;
    ComPtr<MediaBuffer> buffer;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer))) return -1;
    BYTE *data = nullptr;
    if (FAILED(buffer->Lock(&data, nullptr, &length))) return -1;
    unsigned sum = 0;
    for (DWORD i = 0; i < length; ++i) sum += data[i];
    buffer->Unlock();
    (void)sum;
  }
  return samples;
}

TEST(FuzzCorpus, TheSourceReaderReadsWellFormedFilesWholeAndEndsOnBrokenOnes) {
  const auto &corpus = Corpus();
  ASSERT_FALSE(corpus.empty());
  const GUID videoFormats[] = {MFVideoFormat_RGB32, MFVideoFormat_NV12, MFVideoFormat_YV12, MFVideoFormat_YUY2};
  int index = 0;
  for (const Entry &e : corpus) {
    SCOPED_TRACE(e.name.toStdString());
    const GUID &videoFormat = videoFormats[index++ % 4];
    for (bool decoded : {false, true}) {
      ComPtr<SourceReader> r;
      const HRESULT hr = CreateSourceReaderFromURL(e.path, nullptr, &r);
      if (e.wellFormed) {
        ASSERT_EQ(hr, S_OK);
      }
      if (FAILED(hr)) break;
      const int samples = ReadAll(r.Get(), decoded, videoFormat);
      if (e.wellFormed) {
        EXPECT_GT(samples, 0) << (decoded ? "decoded" : "compressed");
      }
      // Back to the start and read a little again, as the copier does after probing.
      PROPVARIANT start;
      start.vt = VT_I8;
      start.hVal = 0;
      if (SUCCEEDED(r->SetCurrentPosition(GUID_NULL, start))) {
        const int again = ReadAll(r.Get(), false, videoFormat, 10);
        if (e.wellFormed) {
          EXPECT_GT(again, 0);
        }
      }
    }
  }
}

// What the player reported: the item, the end, any failure.
class Outcome final : public RefCounted<IMFPMediaPlayerCallback> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (riid != IID_IUnknown && riid != IID_IMFPMediaPlayerCallback) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = this;
    return S_OK;
  }
  void OnMediaPlayerEvent(MFP_EVENT_HEADER *h) override {
    if (FAILED(h->hrEvent) && SUCCEEDED(failure)) failure = h->hrEvent;
    if (h->eEventType == MFP_EVENT_TYPE_MEDIAITEM_CREATED) {
      created = true;
      item = reinterpret_cast<MFP_MEDIAITEM_CREATED_EVENT *>(h)->pMediaItem;
    }
    if (h->eEventType == MFP_EVENT_TYPE_MEDIAITEM_SET) set = true;
    if (h->eEventType == MFP_EVENT_TYPE_PLAYBACK_ENDED) ended = true;
  }
  bool created = false, set = false, ended = false;
  HRESULT failure = S_OK;
  ComPtr<IMFPMediaItem> item;
};

// Counts frames; asks for pictures at the size of the area they would show in (the window of a
// view: native, large, a few pixels).
class Counter final : public VideoPresenter {
 public:
  explicit Counter(QSize target) : m_target(target) {}
  void Present(const QImage &frame, LONGLONG) override {
    // Touch every pixel: the picture must be as large as it says.
    unsigned sum = 0;
    for (int y = 0; y < frame.height(); ++y)
      for (int x = 0; x < frame.width(); ++x) sum += reinterpret_cast<const QRgb *>(frame.constScanLine(y))[x];
    (void)sum;
    frames++;
  }
  QSize TargetSize() const override { return m_target; }
  void Update() override {}
  std::atomic<int> frames{0};

 private:
  QSize m_target;
};

TEST(FuzzCorpus, ThePlayerPlaysWellFormedFilesToTheirEndAndRefusesOrEndsBrokenOnes) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
  vorlix::test::EnsureGuiApp();
  const auto &corpus = Corpus();
  ASSERT_FALSE(corpus.empty());
  const QSize targets[] = {QSize(), QSize(640, 360), QSize(5, 3)};
  int index = 0;
  for (const Entry &e : corpus) {
    SCOPED_TRACE(e.name.toStdString());
    auto outcome = ComPtr<Outcome>::Adopt(new Outcome);
    auto counter = std::make_shared<Counter>(targets[index++ % 3]);
    ComPtr<IMFPMediaPlayer> player;
    ASSERT_EQ(CreateMediaPlayerCore(outcome, counter, &player), S_OK);
    ASSERT_EQ(player->CreateMediaItemFromURL(e.path, FALSE, 0, nullptr), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return outcome->created; }, 60000));
    if (outcome->item && SUCCEEDED(outcome->failure)) {
      ASSERT_EQ(player->SetMediaItem(outcome->item), S_OK);
      ASSERT_TRUE(SpinUntil([&] { return outcome->set || FAILED(outcome->failure); }, 60000));
      if (SUCCEEDED(outcome->failure)) {
        EXPECT_EQ(player->Play(), S_OK);
      }
      // A well-formed file plays its half second to the end; a broken one may claim any length
      // (or stall on a frame that says it lasts an hour): it plays a while, then goes.
      SpinUntil([&] { return outcome->ended || FAILED(outcome->failure); }, e.wellFormed ? 60000 : 2000);
    }
    if (e.wellFormed) {
      EXPECT_EQ(outcome->failure, S_OK);
      EXPECT_TRUE(outcome->ended);
      BOOL hasVideo = FALSE;
      if (outcome->item) outcome->item->HasVideo(&hasVideo, nullptr);
      if (hasVideo) {
        EXPECT_GT(counter->frames.load(), 0);
      }
    }
    EXPECT_EQ(player->Shutdown(), S_OK);
  }
}

}  // namespace
