// CAudioRecorder on the scripted audio engine: format choice, endpoint lookup and its failures,
// the threads it starts, and the reports of failing threads.
#include "app/vorlixapp.h"
#include "engine/audiorecorder.h"
#include "platform/audio/fakebackend.h"
#include "support/audiooptions.h"
#include "support/mediasample.h"
#include "support/postcounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace platform::audio;
using platform::media::Sample;

namespace {

// A constant sample value for every frame of a capture stream.
FakeSignal Constant(std::int16_t v) {
  // The returned callback fills all frames times channels interleaved 16-bit values with v and
  // returns 0, which the capture side reads as the packet's buffer flags: no flag set means
  // ordinary data.
  return [v](std::int16_t *out, UINT32 frames, WORD ch, DWORD, UINT64) {
    std::fill(out, out + std::size_t(frames) * ch, v);
    return DWORD(0);
  };
}

// Each test gets a fresh scripted backend installed globally, an error holder wired into the
// recorder, and cleared audio settings; endpoints are added per test through AddSystem and AddMic
// before Init.
class AudioRecorderFake : public ::testing::Test {
 protected:
  // Looping tests call SetUp and TearDown themselves once per case, so this must stay safe to run
  // again on a used fixture: it replaces the backend and empties the holder each time.
  void SetUp() override {
    fake = std::make_shared<FakeBackend>();
    SetBackend(fake);
    errors.SetError(nullptr);
    // Gives the holder a non-null window handle so that failure reports from recorder threads have
    // a target; posts counts those messages.
    errors.m_hWnd = reinterpret_cast<HWND>(0x1234);
    rec.m_pErrors = &errors;
    // Resets sample-rate, channel and device-index settings that earlier tests or cases changed
    // through theApp.
    vorlix::test::ClearAudioOptions();
  }
  void TearDown() override {
    // Stop comes before the backend is removed so that no recorder thread still calls into the
    // fake when it goes away.
    rec.Stop();
    SetBackend(nullptr);
  }

  // Registers a render endpoint whose mix format defaults to extensible 32-bit, optionally makes
  // it the render default, lists it for loopback and turns system audio on; the fake endpoint and
  // the app list entry share the same id.
  void AddSystem(const std::string &id, DWORD rate, WORD ch, bool isDefault = true,
                 WORD tag = WAVE_FORMAT_EXTENSIBLE, WORD bits = 32) {
    fake->AddEndpoint({id, QString::fromStdString(id), platform::audio::eRender, rate, ch, tag, bits});
    if (isDefault) fake->SetDefault(platform::audio::eRender, id);
    theApp.m_arrLoopbackDevices.push_back({QString::fromStdString(id), QString::fromStdString(id)});
    theApp.m_nFlags = theApp.m_nFlags | OPT_SYSTEMAUDIO;
  }
  // Same as AddSystem for a capture endpoint, using the fake's own default format, and turns the
  // microphone on.
  void AddMic(const std::string &id, DWORD rate, WORD ch, bool isDefault = true) {
    fake->AddEndpoint({id, QString::fromStdString(id), platform::audio::eCapture, rate, ch});
    if (isDefault) fake->SetDefault(platform::audio::eCapture, id);
    theApp.m_arrMicrophoneDevices.push_back({QString::fromStdString(id), QString::fromStdString(id)});
    theApp.m_nFlags = theApp.m_nFlags | OPT_MICROPHONE;
  }

  // Waits for n chunks in the output queue; returns their first samples.
  std::vector<std::int16_t> TakeChunks(std::size_t n, UINT32 *chunkBytes = nullptr) {
    std::vector<std::int16_t> firsts;
    // A 30 s deadline makes a stuck recorder end the loop with fewer values than asked, so the
    // size check fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (firsts.size() < n && std::chrono::steady_clock::now() < deadline) {
      Sample *s = nullptr;
      // Before Start the output queue pointer may be null, and an empty queue returns false;
      // either way poll again after 5 ms.
      if (!rec.m_pOutputQueue || !rec.m_pOutputQueue->TakeSample(&s)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const std::vector<BYTE> bytes = vorlix::test::SampleBytes(s);
      // Only the size of the last chunk taken is kept; all chunks in these tests share one size.
      if (chunkBytes) *chunkBytes = UINT32(bytes.size());
      // Index bytes/4 in 16-bit units is the middle sample: for a 19200-byte chunk that is sample
      // 4800 of 9600, which lies well clear of any start-up ramp at the chunk's edges.
      firsts.push_back(reinterpret_cast<const std::int16_t *>(bytes.data())[bytes.size() / 4]);
      // The bytes were copied out above, so the sample can be released before its value is used.
      s->Release();
    }
    return firsts;
  }

  std::shared_ptr<FakeBackend> fake;
  vorlix::test::PostCounter posts;
  CErrorHolder errors;
  CAudioRecorder rec;
};

// Each case sets endpoint formats and the two settings (0 meaning automatic) and checks the chosen
// output format, e.g. settings 48000/6 with stereo endpoints still give 48000 Hz, 6 channels.
TEST_F(AudioRecorderFake, OutputFormatFollowsSettingsAndEndpoints) {
  struct Case {
    DWORD sysRate;
    WORD sysCh;
    DWORD micRate;  // 0: no microphone
    WORD micCh;
    UINT rateSetting, chSetting;
    DWORD outRate;
    WORD outCh;
  } cases[] = {
      {48000, 2, 44100, 1, 0, 0, 48000, 2},  // the larger rate is exactly 48000
      {96000, 2, 0, 0, 0, 0, 44100, 2},      // automatic 96000 records at 44100
      {44100, 6, 0, 0, 0, 0, 44100, 6},      // 5.1 endpoint, automatic channels
      {48000, 4, 0, 0, 0, 0, 48000, 2},      // 4 channels are not recorded as such
      {48000, 8, 0, 0, 0, 0, 48000, 2},
      {48000, 2, 0, 0, 0, 1, 48000, 1},      // mono setting from a stereo endpoint
      {48000, 2, 0, 0, 44100, 0, 44100, 2},  // rate setting wins
      {44100, 2, 48000, 2, 48000, 6, 48000, 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sysRate << "/" << c.sysCh << " mic " << c.micRate << "/" << c.micCh
                                    << " settings " << c.rateSetting << "/" << c.chSetting);
    // The fixture ran SetUp once already; calling it per case gives each case a fresh backend, and
    // TearDown at the end of the loop stops the recorder before the next one.
    SetUp();
    AddSystem("spk", c.sysRate, c.sysCh);
    if (c.micRate) AddMic("mic", c.micRate, c.micCh);
    theApp.m_nAudioSampleRate = c.rateSetting;
    theApp.m_nAudioChannels = c.chSetting;
    ASSERT_TRUE(rec.Init());
    EXPECT_EQ(rec.m_wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(rec.m_wfx.nSamplesPerSec, c.outRate);
    EXPECT_EQ(rec.m_wfx.nChannels, c.outCh);
    EXPECT_EQ(rec.m_wfx.wBitsPerSample, 16);
    // 16-bit samples make a frame 2 bytes per channel: stereo gives 4, and at 48000 Hz 192000
    // bytes per second.
    EXPECT_EQ(rec.m_wfx.nBlockAlign, c.outCh * 2);
    EXPECT_EQ(rec.m_wfx.nAvgBytesPerSec, c.outCh * 2u * c.outRate);
    EXPECT_EQ(rec.m_wfx.cbSize, 0);
    // Capture format: 16-bit PCM at the endpoint's rate and channels; loopback on the render
    // endpoint, event-driven on the microphone.
    EXPECT_EQ(rec.m_loopback.wfx.nSamplesPerSec, c.sysRate);
    EXPECT_EQ(rec.m_loopback.wfx.nChannels, c.sysCh);
    EXPECT_EQ(rec.m_loopback.wfx.wBitsPerSample, 16);
    // The raw chunk is a tenth of a second in the capture format: stereo 48000 Hz gives
    // 2*2*48000/10 = 19200 bytes, 96000 Hz gives 38400.
    EXPECT_EQ(rec.m_loopback.pRawQueue->m_cbChunk, UINT32(c.sysCh) * 2 * c.sysRate / 10);
    // The render endpoint is opened with the loopback flag alone, without event callback.
    EXPECT_EQ(fake->LastInitializeFlags("spk"), AUDCLNT_STREAMFLAGS_LOOPBACK);
    EXPECT_EQ(fake->LastInitializeFormat("spk").wBitsPerSample, 16);
    if (c.micRate) {
      EXPECT_EQ(fake->LastInitializeFlags("mic"), AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
    }
    rec.Stop();
    TearDown();
  }
}

// A 16-bit PCM mix format is refused during Init; the text names the function and the line that
// failed, and no audio client is left behind.
TEST_F(AudioRecorderFake, NonFloatMixFormatFailsInitAtItsLine) {
  AddSystem("spk", 48000, 2, true, WAVE_FORMAT_PCM, 16);
  EXPECT_FALSE(rec.Init());
  EXPECT_EQ(rec.m_strInitError,
            CErrorHolder::FormatHr(E_FAIL, "in CAudioRecorder::InitAudioCapture, audiorecorder on line 391"));
  EXPECT_FALSE(errors.HasError());  // emptied: a later failure of the recording shows its own text
  EXPECT_FALSE(rec.m_loopback.pAudioClient);
}

// The render endpoint exists but is not the default, so the default lookup fails and Init stops
// before the microphone is opened.
TEST_F(AudioRecorderFake, MissingDefaultEndpointStoresTheStringAndRecordsWithoutSound) {
  // A working microphone is chosen too, but system audio fails first: no sound at all.
  AddSystem("spk", 48000, 2, /*isDefault=*/false);
  AddMic("mic", 48000, 2);
  EXPECT_FALSE(rec.Init());
  EXPECT_EQ(rec.m_strInitError, "No default System Audio device found, try to select it manually.");
  EXPECT_FALSE(errors.HasError());
  EXPECT_FALSE(rec.m_microphone.pAudioClient);

  // Fixing the render default and clearing the capture one moves the failure to the microphone
  // lookup and its own text.
  fake->SetDefault(platform::audio::eRender, "spk");
  fake->SetDefault(platform::audio::eCapture, "");
  EXPECT_FALSE(rec.Init());
  EXPECT_EQ(rec.m_strInitError, "No default Microphone device found, try to select it manually.");
}

// Index 1 selects the second listed device, whose endpoint is then removed, so the lookup by id
// returns ERROR_NOT_FOUND.
TEST_F(AudioRecorderFake, RemovedEndpointIsNotFoundAndReportedByTheCaller) {
  AddSystem("spk", 48000, 2);
  AddSystem("usb", 44100, 2, false);
  theApp.m_nLoopbackId = 1;
  fake->RemoveEndpoint("usb");  // unplugged after the lists were built
  EXPECT_FALSE(rec.Init());
  EXPECT_EQ(rec.m_strInitError,
            CErrorHolder::FormatHr(HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
                                   "in CAudioRecorder::InitAudioCapture, audiorecorder on line 340"));
  // An id found without regard to case; an index out of range means the default.
  theApp.m_arrLoopbackDevices[1].strId = "SPK";
  // SPK finds the endpoint registered as spk.
  EXPECT_TRUE(rec.Init());
  rec.Stop();
  // List holds two entries, so 7 is out of range and the default endpoint is used.
  theApp.m_nLoopbackId = 7;
  EXPECT_TRUE(rec.Init());
}

// With neither source on, Init fails without any text; with both on but empty device lists it also
// fails and puts nothing in the holder.
TEST_F(AudioRecorderFake, NoSourceChosenOrNoEndpointListedMeansNoSound) {
  EXPECT_FALSE(rec.Init());
  EXPECT_TRUE(rec.m_strInitError.isEmpty());
  theApp.m_nFlags = theApp.m_nFlags | OPT_SYSTEMAUDIO | OPT_MICROPHONE;  // lists empty
  EXPECT_FALSE(rec.Init());
  EXPECT_FALSE(errors.HasError());
}

// Init's failure text goes to m_strInitError only; a text already in the holder stays.
TEST_F(AudioRecorderFake, InitFailureKeepsAnEarlierTextOfTheHolder) {
  errors.SetError(QString("earlier"));
  AddSystem("spk", 48000, 2, true, WAVE_FORMAT_PCM, 16);
  EXPECT_FALSE(rec.Init());
  EXPECT_EQ(errors.GetError(), "earlier");
}

// With one source and no rate change the raw queue is the output itself, so no resample or mix
// thread is started.
TEST_F(AudioRecorderFake, SystemAudioAloneDeliversItsRawChunksWithTheSilentStreamPlaying) {
  AddSystem("spk", 48000, 2);
  fake->SetSignal("spk", Constant(1234));
  ASSERT_TRUE(rec.Init());
  ASSERT_TRUE(rec.Start()) << errors.GetError().toStdString();
  EXPECT_EQ(rec.m_pOutputQueue, rec.m_loopback.pRawQueue.get());
  EXPECT_FALSE(rec.m_loopback.hResampleThread);
  EXPECT_FALSE(rec.m_hMixThread);
  UINT32 bytes = 0;
  const auto firsts = TakeChunks(3, &bytes);
  ASSERT_EQ(firsts.size(), 3u);
  // 48000 Hz stereo 16-bit over 100 ms is 19200 bytes.
  EXPECT_EQ(bytes, 19200u);
  for (auto v : firsts) EXPECT_EQ(v, 1234);
  // The silent render stream on the same endpoint: started before capture, hidden from mixers.
  EXPECT_EQ(fake->StreamsStarted("spk"), 2);
  EXPECT_GT(fake->FramesRendered("spk"), 0u);
  rec.Stop();
  EXPECT_EQ(rec.m_pOutputQueue, nullptr);
  EXPECT_FALSE(rec.m_loopback.pAudioClient);
  EXPECT_FALSE(errors.HasError());
  EXPECT_EQ(posts.Count(WM_RECORDING_ERROR), 0);
}

// 44100 stereo and 16000 mono are both resampled to 48000; the output is stereo, so a chunk is
// again 19200 bytes.
TEST_F(AudioRecorderFake, BothSourcesAreResampledAndMixed) {
  AddSystem("spk", 44100, 2);
  AddMic("mic", 16000, 1);
  theApp.m_nAudioSampleRate = 48000;
  fake->SetSignal("spk", Constant(1000));
  fake->SetSignal("mic", Constant(600));
  ASSERT_TRUE(rec.Init());
  ASSERT_TRUE(rec.Start()) << errors.GetError().toStdString();
  EXPECT_TRUE(rec.m_loopback.hResampleThread);
  EXPECT_TRUE(rec.m_microphone.hResampleThread);
  EXPECT_EQ(rec.m_pOutputQueue, rec.m_pMixedQueue.get());
  UINT32 bytes = 0;
  // Six chunks are taken so that the last one lies past the resamplers' start-up; a tolerance of 3
  // allows for rounding in resampling and mixing.
  const auto firsts = TakeChunks(6, &bytes);
  ASSERT_EQ(firsts.size(), 6u);
  EXPECT_EQ(bytes, 19200u);
  // Past the resamplers' start-up, 1000 + 600 / 2.
  EXPECT_NEAR(firsts.back(), 1300, 3);
  rec.Stop();
  EXPECT_FALSE(errors.HasError());
}

// A stalled microphone ends its capture thread with E_FAIL; exactly one error message is posted
// within 20 s.
TEST_F(AudioRecorderFake, StalledMicrophoneEndsWithItsLineAndPosts) {
  AddMic("mic", 48000, 2);
  fake->SetStalled("mic", true);
  ASSERT_TRUE(rec.Init());
  ASSERT_TRUE(rec.Start());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (posts.Count(WM_RECORDING_ERROR) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(posts.Count(WM_RECORDING_ERROR), 1);
  EXPECT_EQ(errors.GetError(),
            CErrorHolder::FormatHr(E_FAIL, "in CAudioRecorder::DoCaptureMicrophone, audiorecorder on line 723"));
}

// The microphone stalls after delivering for a while: the 2 s its thread waited before failing
// come out as silence, through the resampler too (44.1 kHz into 48 kHz), so the recording's sound
// reaches the failure.
TEST_F(AudioRecorderFake, AMicrophoneThatStopsLeavesTheTwoSecondsItWaitedAsSilence) {
  theApp.m_nAudioSampleRate = 48000;
  AddMic("mic", 44100, 2);
  fake->SetSignal("mic", Constant(1000));
  ASSERT_TRUE(rec.Init());
  ASSERT_TRUE(rec.Start());
  const auto sounding = TakeChunks(5);
  ASSERT_EQ(sounding.size(), 5u);
  EXPECT_NE(sounding.back(), 0);
  fake->SetStalled("mic", true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (posts.Count(WM_RECORDING_ERROR) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(posts.Count(WM_RECORDING_ERROR), 1);
  // What was captured before the stall, then 2 s of silence: 20 chunks, less the one that still
  // holds sound, the one being filled and what the resampler holds back.
  std::size_t silent = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Output chunks are drained until 17 wholly silent ones have been seen or 20 s have passed.
  while (silent < 17 && std::chrono::steady_clock::now() < until) {
    Sample *s = nullptr;
    if (!rec.m_pOutputQueue->TakeSample(&s)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const std::vector<BYTE> bytes = vorlix::test::SampleBytes(s);
    s->Release();
    const auto *pcm = reinterpret_cast<const std::int16_t *>(bytes.data());
    // A chunk counts only if every sample in it is zero; a chunk that is partly sound, partly
    // silence does not.
    if (std::all_of(pcm, pcm + bytes.size() / 2, [](std::int16_t v) { return v == 0; })) ++silent;
  }
  EXPECT_GE(silent, 17u);
}

// Each case makes one backend operation fail after Init succeeded, so the failure comes from the
// running capture thread and reaches the holder with that thread's function and line.
TEST_F(AudioRecorderFake, FailuresOfTheCaptureThreadsAreReportedWithTheirLines) {
  struct Case {
    FakeOp op;
    bool system;
    const char *where;
  } cases[] = {
      {FakeOp::GetNextPacketSize, true, "in CAudioRecorder::DoCaptureLoopback, audiorecorder on line 616"},
      {FakeOp::GetDevicePeriod, true, "in CAudioRecorder::DoCaptureLoopback, audiorecorder on line 585"},
      {FakeOp::GetBuffer, false, "in CAudioRecorder::DoCaptureMicrophone, audiorecorder on line 731"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.where);
    SetUp();
    if (c.system)
      AddSystem("spk", 48000, 2);
    else
      AddMic("mic", 48000, 2);
    ASSERT_TRUE(rec.Init());
    // Injected here, after Init, so setup calls are unaffected and only the threads started by
    // Start meet the error.
    fake->FailOperation(c.op, AUDCLNT_E_DEVICE_INVALIDATED);
    ASSERT_TRUE(rec.Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!errors.HasError() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(errors.GetError().toStdString(), CErrorHolder::FormatHr(AUDCLNT_E_DEVICE_INVALIDATED, c.where).toStdString());
    rec.Stop();
    TearDown();
  }
}

TEST_F(AudioRecorderFake, SilenceStreamThatCannotStartFailsStart) {
  AddSystem("spk", 48000, 2);
  ASSERT_TRUE(rec.Init());
  // The last argument limits the failure to the first Start call; the silent stream is started
  // before capture, so it is the one that fails.
  fake->FailOperation(FakeOp::Start, AUDCLNT_E_DEVICE_IN_USE, 1);  // the silent stream's start
  EXPECT_FALSE(rec.Start());
  EXPECT_EQ(errors.GetError(),
            CErrorHolder::FormatHr(AUDCLNT_E_DEVICE_IN_USE, "in CAudioRecorder::DoPlaySilence, audiorecorder on line 491"));
  // A failed Start leaves no output queue and no silence thread.
  EXPECT_EQ(rec.m_pOutputQueue, nullptr);
  EXPECT_FALSE(rec.m_loopback.hSilenceThread);
}

}  // namespace

namespace {

// Only the silent flag on its own turns a packet into zeros; combined with the discontinuity flag,
// or with that flag alone or no flag at all, the 777 data is kept.
TEST_F(AudioRecorderFake, OnlyPacketsFlaggedSilentAloneAreWrittenAsZeros) {
  struct Case {
    DWORD flags;
    std::int16_t expect;
  } cases[] = {{AUDCLNT_BUFFERFLAGS_SILENT, 0},
               {AUDCLNT_BUFFERFLAGS_SILENT | AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY, 777},
               {AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY, 777},
               {0, 777}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    SetUp();
    AddSystem("spk", 48000, 2);
    fake->SetSignal("spk", [flags = c.flags](std::int16_t *out, UINT32 frames, WORD ch, DWORD, UINT64) {
      std::fill(out, out + std::size_t(frames) * ch, std::int16_t(777));
      return flags;
    });
    ASSERT_TRUE(rec.Init());
    ASSERT_TRUE(rec.Start());
    // The second chunk is checked, the first being possibly affected by start-up.
    const auto firsts = TakeChunks(2);
    ASSERT_EQ(firsts.size(), 2u);
    EXPECT_EQ(firsts[1], c.expect);
    rec.Stop();
    TearDown();
  }
}

// Stop while the stalled microphone thread is waiting returns within 1.5 s, well under the 2 s
// wait that would end in a failure, and leaves no report or post.
TEST_F(AudioRecorderFake, StopDuringTheMicrophonesWaitEndsAtOnceWithoutAReport) {
  AddMic("mic", 48000, 2);
  fake->SetStalled("mic", true);
  ASSERT_TRUE(rec.Init());
  ASSERT_TRUE(rec.Start());
  const auto t0 = std::chrono::steady_clock::now();
  rec.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  EXPECT_FALSE(errors.HasError());
  EXPECT_EQ(posts.Count(WM_RECORDING_ERROR), 0);
}

TEST_F(AudioRecorderFake, LoopbackKeepsPollingWithADevicePeriodBelowTwoMilliseconds) {
  // The last field is a 1 ms device period in 100-ns units; the endpoint is added by hand to set
  // it.
  fake->AddEndpoint({"fast", "fast", platform::audio::eRender, 48000, 2, WAVE_FORMAT_EXTENSIBLE, 32, 10000});
  fake->SetDefault(platform::audio::eRender, "fast");
  theApp.m_arrLoopbackDevices.push_back({"fast", "fast"});
  theApp.m_nFlags = theApp.m_nFlags | OPT_SYSTEMAUDIO;
  fake->SetSignal("fast", Constant(5));
  ASSERT_TRUE(rec.Init());
  ASSERT_TRUE(rec.Start());
  // Half of 1 ms truncates to a 0 ms timer period, which would fire once; several chunks prove
  // the poll goes on.
  EXPECT_EQ(TakeChunks(5).size(), 5u);
}

}  // namespace
