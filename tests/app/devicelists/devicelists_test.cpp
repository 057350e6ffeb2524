// Monitor list, audio-endpoint lists and module paths against scripted screens and audio engines.
#include "app/vorlixapp.h"
#include "platform/audio/fakebackend.h"
#include "platform/base/module.h"
#include "platform/screen/screen.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using platform::screen::FakeScreen;
using platform::screen::Monitor;

namespace {

// Each rectangle becomes one monitor whose monitor, work and root rectangles are all that
// rectangle, so the tests can compare the app's monitor list with exactly the rectangles passed
// in. An empty list gives a screen with no monitors.
FakeScreen Screen(std::initializer_list<RECT> rects) {
  FakeScreen s;
  for (const RECT &r : rects) {
    Monitor m;
    m.rcMonitor = m.rcWork = m.rcRoot = r;
    s.monitors.push_back(m);
  }
  return s;
}

// The fake screen and the audio backend are installed through free functions, not fixture members,
// so they would stay in place for later tests unless TearDown clears both.
class DeviceListsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::screen::SetFakeScreenForTest(std::nullopt);
    platform::audio::SetBackend(nullptr);
  }
};

// An engine whose endpoints can refuse their name: the one case the scripted engine lacks.
namespace audio = platform::audio;
// A capture endpoint that always reports itself active. GetFriendlyName fails with the HRESULT it
// was built with, and otherwise hands back its name, which may be empty.
class NamelessDevice : public audio::AudioObject<audio::Device> {
 public:
  NamelessDevice(std::string id, QString name, HRESULT nameHr) : m_id(std::move(id)), m_name(std::move(name)), m_hr(nameHr) {}
  // The comma expression stores the id first and then returns S_OK.
  HRESULT GetId(std::string *id) override { return *id = m_id, S_OK; }
  HRESULT GetFriendlyName(QString *name) override {
    // On a failing HRESULT the caller's string is left untouched and the error is passed on as it
    // is.
    if (FAILED(m_hr)) return m_hr;
    *name = m_name;
    return S_OK;
  }
  HRESULT GetState(DWORD *state) override { return *state = audio::DEVICE_STATE_ACTIVE, S_OK; }
  audio::EDataFlow Flow() const override { return audio::eCapture; }
  HRESULT ActivateAudioClient(audio::AudioClient **) override { return E_NOTIMPL; }
  std::string m_id;
  QString m_name;
  HRESULT m_hr;
};
// A collection over the items vector: GetCount reports its size and Item hands out one entry.
class ListOf : public audio::AudioObject<audio::DeviceCollection> {
 public:
  std::vector<platform::ComPtr<NamelessDevice>> items;
  HRESULT GetCount(UINT *n) override { return *n = UINT(items.size()), S_OK; }
  HRESULT Item(UINT i, audio::Device **d) override {
    // Any index from items.size() upward is refused; with the four devices below, index 4 gives
    // E_INVALIDARG.
    if (i >= items.size()) return E_INVALIDARG;
    *d = items[i].Get();
    (*d)->AddRef();
    return S_OK;
  }
};
// Ignores the flow and the state mask. It always returns the same four devices: a named one, one
// with an empty name, one whose name read fails with E_ACCESSDENIED, and a fourth after it that
// shows whether listing goes on past the failure.
class NamelessEnumerator : public audio::AudioObject<audio::DeviceEnumerator> {
 public:
  HRESULT EnumAudioEndpoints(audio::EDataFlow, DWORD, audio::DeviceCollection **out) override {
    auto *list = new ListOf;
    list->items.push_back(platform::ComPtr<NamelessDevice>::Adopt(new NamelessDevice("mic.a", "A", S_OK)));
    list->items.push_back(platform::ComPtr<NamelessDevice>::Adopt(new NamelessDevice("mic.b", "", S_OK)));
    list->items.push_back(platform::ComPtr<NamelessDevice>::Adopt(new NamelessDevice("mic.c", "C", E_ACCESSDENIED)));
    list->items.push_back(platform::ComPtr<NamelessDevice>::Adopt(new NamelessDevice("mic.d", "D", S_OK)));
    *out = list;
    return S_OK;
  }
  // Only enumeration is exercised, so asking for a default endpoint just reports E_NOTIMPL.
  HRESULT GetDefaultAudioEndpoint(audio::EDataFlow, audio::ERole, audio::Device **) override { return E_NOTIMPL; }
};
// Installed with SetBackend. Each CreateEnumerator call hands out a fresh NamelessEnumerator.
class NamelessBackend : public audio::Backend {
 public:
  HRESULT CreateEnumerator(audio::DeviceEnumerator **e) override {
    *e = new NamelessEnumerator;
    return S_OK;
  }
};

}  // namespace

// EnumMonitors lists the monitors in screen order and sets m_nMonitorIndex to the monitor whose
// rectangle equals m_rcRecord. FindRecordMonitor repeats only that search.
TEST_F(DeviceListsTest, MonitorIndexFollowsTheRecordRectangleExactly) {
  platform::screen::SetFakeScreenForTest(Screen({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}));
  CVorlixApp &app = theApp;
  app.m_rcRecord = RECT{1920, 0, 3840, 1080};
  app.EnumMonitors();
  ASSERT_EQ(app.m_arrMonitors.size(), 2u);
  EXPECT_EQ(app.m_arrMonitors[0], (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(app.m_arrMonitors[1], (RECT{1920, 0, 3840, 1080}));
  EXPECT_EQ(app.m_nMonitorIndex, 1);
  // Shifted one pixel right, the record rectangle still lies almost wholly on monitor 1, yet the
  // index is -1: the match needs equality, not overlap.
  app.m_rcRecord = RECT{1921, 0, 3841, 1080};
  app.FindRecordMonitor();
  EXPECT_EQ(app.m_nMonitorIndex, -1);
  app.m_rcRecord = RECT{0, 0, 1920, 1080};
  app.FindRecordMonitor();
  EXPECT_EQ(app.m_nMonitorIndex, 0);

  // Rebuilt from scratch, also when monitors are gone; never empty.
  platform::screen::SetFakeScreenForTest(Screen({}));
  app.EnumMonitors();
  EXPECT_EQ(app.m_arrMonitors.size(), 1u);
  EXPECT_EQ(app.m_arrMonitors[0].left, 0);
  EXPECT_EQ(app.m_arrMonitors[0].top, 0);
}

TEST_F(DeviceListsTest, EndpointListsFollowTheEngineInItsOrder) {
  auto fake = std::make_shared<audio::FakeBackend>();
  fake->AddEndpoint({"speakers", "Speakers", audio::eRender});
  fake->AddEndpoint({"mic", "Microphone", audio::eCapture});
  fake->AddEndpoint({"hdmi", "HDMI Output", audio::eRender});
  audio::SetBackend(fake);
  // The stale entry shows that the list is cleared before it is filled.
  std::vector<MYAUDIO_DEVICE_DATA> list{{"stale", "Stale"}};
  // Only eRender endpoints are listed, in the order the engine holds them: speakers, then hdmi.
  // The capture endpoint between them is skipped.
  ASSERT_EQ(EnumAudioDevices(list, eRender), S_OK);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].strId, "speakers");
  EXPECT_EQ(list[0].strName, "Speakers");
  EXPECT_EQ(list[1].strId, "hdmi");
  ASSERT_EQ(EnumAudioDevices(list, eCapture), S_OK);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].strName, "Microphone");

  // No endpoint of a flow: an empty list and success.
  fake->RemoveEndpoint("mic");
  EXPECT_EQ(EnumAudioDevices(list, eCapture), S_OK);
  EXPECT_TRUE(list.empty());

  // The engine refuses: its error, and nothing left of the old list.
  list = {{"stale", "Stale"}};
  fake->FailOperation(audio::FakeOp::EnumEndpoints, E_OUTOFMEMORY, 1);
  EXPECT_EQ(EnumAudioDevices(list, eRender), E_OUTOFMEMORY);
  EXPECT_TRUE(list.empty());
  list = {{"stale", "Stale"}};
  // The failure comes one step earlier, at enumerator creation, and leaves the same outcome: that
  // error and an empty list.
  fake->FailOperation(audio::FakeOp::CreateEnumerator, AUDCLNT_E_SERVICE_NOT_RUNNING, 1);
  EXPECT_EQ(EnumAudioDevices(list, eRender), AUDCLNT_E_SERVICE_NOT_RUNNING);
  EXPECT_TRUE(list.empty());
}

// Listing stops at mic.c, whose name can't be read: its error is returned, and mic.d is never
// reached.
TEST_F(DeviceListsTest, AnUnreadableNameEndsTheListThere) {
  audio::SetBackend(std::make_shared<NamelessBackend>());
  std::vector<MYAUDIO_DEVICE_DATA> list;
  EXPECT_EQ(EnumAudioDevices(list, eCapture), E_ACCESSDENIED);
  ASSERT_EQ(list.size(), 2u);  // the entries before the failure stay
  EXPECT_EQ(list[0].strId, "mic.a");
  EXPECT_EQ(list[1].strId, "mic.b");
  // An empty name is not a failure: mic.b is kept with an empty strName.
  EXPECT_TRUE(list[1].strName.isEmpty());
}

// GetModulePath is compared with the resolved target of /proc/self/exe. GetModuleFolder is that
// path up to and including its last '/'.
TEST(ModulePathTest, PathIsTheExecutableAndFolderEndsWithItsSeparator) {
  const QString path = GetModulePath();
  EXPECT_EQ(path, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
  EXPECT_TRUE(path.endsWith(QStringLiteral("/app_devicelists_test")));
  const QString folder = GetModuleFolder();
  EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
  // Joining the folder and the test binary's name gives back the full path exactly.
  EXPECT_EQ(folder + QStringLiteral("app_devicelists_test"), path);
}
