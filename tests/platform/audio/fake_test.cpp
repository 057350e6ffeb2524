// The scripted audio engine that the recorder tests build on.
#include "platform/audio/audiobackend.h"
#include "platform/audio/fakebackend.h"
#include "platform/audio/mmcss.h"
#include "support/capturedrain.h"

#include <gtest/gtest.h>

using namespace platform::audio;
using platform::ComPtr;

namespace {

TEST(FakeAudio, ScriptedEndpointsDefaultsAndFailures) {
  auto fake = std::make_shared<FakeBackend>();
  // The capture endpoint is declared as 16-bit PCM at 16000 Hz, mono, which is why its mix format
  // below is expected not to be float.
  fake->AddEndpoint({"spk", "Speakers", eRender, 44100, 6});
  fake->AddEndpoint({"mic", "Mic", eCapture, 16000, 1, WAVE_FORMAT_PCM, 16});
  // Only the render default is set, so asking for the default capture endpoint fails with
  // ERROR_NOT_FOUND even though a capture endpoint exists.
  fake->SetDefault(eRender, "spk");
  // CreateDeviceEnumerator goes through the installed backend; it is reset to nullptr at the end
  // so later tests do not inherit this fake.
  SetBackend(fake);
  ComPtr<DeviceEnumerator> en;
  ASSERT_EQ(CreateDeviceEnumerator(&en), S_OK);
  ComPtr<Device> dev;
  ASSERT_EQ(en->GetDefaultAudioEndpoint(eRender, eConsole, &dev), S_OK);
  EXPECT_EQ(en->GetDefaultAudioEndpoint(eCapture, eConsole, &dev), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  ComPtr<DeviceCollection> list;
  ASSERT_EQ(en->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &list), S_OK);
  UINT n = 0;
  list->GetCount(&n);
  ASSERT_EQ(n, 1u);
  ASSERT_EQ(list->Item(0, &dev), S_OK);
  ComPtr<AudioClient> client;
  ASSERT_EQ(dev->ActivateAudioClient(&client), S_OK);
  WAVEFORMATEX *mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  EXPECT_FALSE(IsFloatFormat(*mix));
  EXPECT_EQ(mix->nSamplesPerSec, 16000u);
  // The format comes from GetMixFormat and is released with FreeWaveFormat, as every mix format in
  // these tests is.
  FreeWaveFormat(mix);

  // A count of 1 fails exactly one Activate, so the second call just after succeeds again.
  fake->FailOperation(FakeOp::Activate, E_OUTOFMEMORY, 1);
  EXPECT_EQ(dev->ActivateAudioClient(&client), E_OUTOFMEMORY);
  EXPECT_EQ(dev->ActivateAudioClient(&client), S_OK);
  // No count is given; the test only checks that the next enumerator creation fails with this
  // code.
  fake->FailOperation(FakeOp::CreateEnumerator, AUDCLNT_E_SERVICE_NOT_RUNNING);
  EXPECT_EQ(CreateDeviceEnumerator(&en), AUDCLNT_E_SERVICE_NOT_RUNNING);
  SetBackend(nullptr);
}

TEST(FakeAudio, CaptureStreamDeliversScriptedPacketsAndFailsWhenRemoved) {
  auto fake = std::make_shared<FakeBackend>();
  fake->AddEndpoint({"mic", "Mic", eCapture, 48000, 1});
  // Each sample is the stream-wide frame index modulo 1000, so packets can be checked for
  // continuity: the second 480-frame packet must start at 480, and frame 1000 wraps to 0.
  fake->SetSignal("mic", [](std::int16_t *out, UINT32 frames, WORD, DWORD, UINT64 first) {
    for (UINT32 i = 0; i < frames; ++i) out[i] = std::int16_t((first + i) % 1000);
    return DWORD(0);
  });
  SetBackend(fake);
  ComPtr<DeviceEnumerator> en;
  ASSERT_EQ(CreateDeviceEnumerator(&en), S_OK);
  ComPtr<DeviceCollection> list;
  ASSERT_EQ(en->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &list), S_OK);
  ComPtr<Device> dev;
  ASSERT_EQ(list->Item(0, &dev), S_OK);
  ComPtr<AudioClient> client;
  ASSERT_EQ(dev->ActivateAudioClient(&client), S_OK);
  // Mono 16-bit at 48000 Hz: 2 bytes per frame, so 96000 bytes per second.
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &f, nullptr), S_OK);
  EXPECT_EQ(fake->LastInitializeFlags("mic"), AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
  platform::Event ev(false, false);
  // The event is attached before Start so every scripted packet signals it.
  client->SetEventHandle(&ev);
  ComPtr<CaptureClient> cap;
  ASSERT_EQ(client->GetCaptureClient(&cap), S_OK);
  ASSERT_EQ(client->Start(), S_OK);
  UINT64 expect = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(platform::WaitForSingleObject(ev, 2000), platform::WAIT_OBJECT_0);
    BYTE *data;
    UINT32 frames;
    DWORD flags;
    ASSERT_EQ(cap->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    // 480 frames is 10 ms at 48000 Hz.
    ASSERT_EQ(frames, 480u);
    auto *s = reinterpret_cast<std::int16_t *>(data);
    // expect carries over between packets, so across the five packets all 2400 frames must arrive
    // in order, with none lost or repeated.
    for (UINT32 k = 0; k < frames; ++k, ++expect) ASSERT_EQ(s[k], std::int16_t(expect % 1000));
    ASSERT_EQ(cap->ReleaseBuffer(frames), S_OK);
  }
  fake->RemoveEndpoint("mic");
  // Once the endpoint is removed, draining the capture client must end in
  // AUDCLNT_E_DEVICE_INVALIDATED rather than packets delivered forever.
  EXPECT_EQ(vorlix::test::DrainUntilFailure(cap.Get(), ev, 50, 2000), AUDCLNT_E_DEVICE_INVALIDATED);
  client->Stop();
  SetBackend(nullptr);
}

TEST(Mmcss, NeverFailsForANamedTask) {
  DWORD index = 0;
  // The named task "Audio" must give a non-null handle, which must then revert successfully.
  auto h = AvSetMmThreadCharacteristicsW(L"Audio", &index);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(AvRevertMmThreadCharacteristics(h));
}

}  // namespace

namespace {

TEST(FakeAudio, ScriptFromTheEnvironmentText) {
  // The backend is used directly rather than installed, so the enumerator comes from
  // fake.CreateEnumerator.
  FakeBackend fake;
  ScriptFakeBackend(fake, "render=spk@44100/6,capture=mic@16000/1~660;render=hdmi;bogus=x,capture=@48000");
  ComPtr<DeviceEnumerator> en;
  ASSERT_EQ(fake.CreateEnumerator(&en), S_OK);
  ComPtr<DeviceCollection> list;
  ASSERT_EQ(en->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &list), S_OK);
  UINT n = 0;
  list->GetCount(&n);
  // Two render endpoints are expected, spk and hdmi, so the bogus and rateless capture entries add
  // none.
  EXPECT_EQ(n, 2u);
  ComPtr<Device> dev;
  ASSERT_EQ(en->GetDefaultAudioEndpoint(eRender, eConsole, &dev), S_OK);
  std::string id;
  dev->GetId(&id);
  EXPECT_EQ(id, "spk");
  ComPtr<AudioClient> client;
  ASSERT_EQ(dev->ActivateAudioClient(&client), S_OK);
  WAVEFORMATEX *mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  EXPECT_EQ(mix->nSamplesPerSec, 44100u);
  EXPECT_EQ(mix->nChannels, 6);
  FreeWaveFormat(mix);
  ASSERT_EQ(en->GetDefaultAudioEndpoint(eCapture, eConsole, &dev), S_OK);
  dev->GetId(&id);
  EXPECT_EQ(id, "mic");
}

}  // namespace
