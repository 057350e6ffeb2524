// The options record: defaults, the round trip through the per-user store, the reading rules
// (types, pairs, ranges, the DPI rule, device indices), the save order and the autostart entry.
#include "app/vorlixapp.h"

#include "platform/base/module.h"
#include "platform/framework/icons.h"
#include "platform/registry/registry.h"
#include "support/confighome.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// Lets a failed EXPECT_EQ on two rectangles print their four edges.
inline void PrintTo(const RECT &r, std::ostream *os) {
  *os << '(' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}

namespace reg = platform::registry;

namespace {

// 96 sits in both 16-bit halves: (0x60 << 16) | 0x60 = 0x00600060. This is the value a saved store
// holds under "DPI" when the pinned screen is used.
constexpr DWORD kDpi96 = (96u << 16) | 96u;

// An IMFActivate whose activation always fails with E_FAIL. The tests only use it to fill the
// webcam list, so that its count bounds WebcamId.
struct FakeDevice : platform::media::IMFActivate {
  HRESULT ActivateObject(REFIID, void **) override { return E_FAIL; }
  HRESULT ShutdownObject() override { return S_OK; }
  HRESULT DetachObject() override { return S_OK; }
};

// Each test has its own store (XDG_CONFIG_HOME) and a pinned 1920 x 1080 screen at 96 DPI.
class OptionsTest : public ::testing::Test {
 protected:
  // A fresh config home makes the options store start empty. The pinned metrics decide the default
  // record rectangle (1920 x 1080) and the DPI that stored rectangles are checked against.
  void SetUp() override {
    m_config = vorlix::test::UseOwnConfigHome();
    m_metrics = SCREEN_METRICS{1920, 1080, kDpi96};
    SetScreenMetricsForTest(&m_metrics);
  }
  // Undoes both SetUp steps in reverse order, so no later test reads this test's metrics or store.
  void TearDown() override {
    SetScreenMetricsForTest(nullptr);
    vorlix::test::RestoreConfigHome();
  }
  // Stores values as another program (or a hand edit) would.
  reg::Key Options() {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    reg::Key k;
    EXPECT_EQ(reg::Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
    return k;
  }
  // Writing the current DPI keeps the DPI rule from throwing away the rectangles a test stores.
  void StoreCurrentDpi(reg::Key &k) { k.SetDword(QStringLiteral("DPI"), m_metrics.dpiValue); }

  // The config home for this test; the store file and the autostart entry are looked for under it.
  QString m_config;
  // SetScreenMetricsForTest gets this member's address, so a later change to it, as in the DPI
  // test, is seen by the next LoadSettings.
  SCREEN_METRICS m_metrics;
};

}  // namespace

// The store is empty here, so every value takes its default. Two members are set beforehand to
// show that loading overwrites them rather than keeping them.
TEST_F(OptionsTest, FirstStartGivesEveryDefault) {
  CVorlixApp app;
  app.m_nRecFPS = 5;  // LoadSettings assigns every persisted member again
  app.m_effects.nHlSize = 11;
  ASSERT_TRUE(app.LoadSettings());
  EXPECT_EQ(app.m_nFlags, 0x4033035Cu);
  EXPECT_EQ(app.m_nTimerOSD, 3);
  EXPECT_EQ(app.m_nDefaults, 7u);
  // The default record area is the whole pinned screen.
  EXPECT_EQ(app.m_rcRecord, (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(app.m_nRecFPS, 30u);
  EXPECT_EQ(app.m_nRecQuality, 1u);
  EXPECT_EQ(app.m_nAudioSampleRate, 0u);
  EXPECT_EQ(app.m_nAudioChannels, 0u);
  EXPECT_EQ(app.m_nAudioBitRate, 0u);
  EXPECT_EQ(app.m_nMaxMRU, 4u);
  EXPECT_EQ(app.m_nWebcamFlags, 9u);
  EXPECT_EQ(app.m_nWebcamId, -1);
  EXPECT_EQ(app.m_nLoopbackId, -1);
  EXPECT_EQ(app.m_nMicrophoneId, -1);
  const EFFECT_SETTINGS &e = app.m_effects;
  EXPECT_EQ(e.nEffects, 7u);
  EXPECT_EQ(e.nCursorZoom, 1);
  EXPECT_EQ(e.crHlColor, 0x00FFFFu);
  EXPECT_EQ(e.nHlSize, 70);
  EXPECT_EQ(e.nHlOpacity, 40);
  EXPECT_EQ(e.crLbColor, 0x0000FFu);
  EXPECT_EQ(e.crRbColor, 0xFF0000u);
  EXPECT_EQ(e.nAniSize, 56);
  EXPECT_EQ(e.nStFlags, 0xA1u);
  // The default watermark file lies in a "watermark" folder beside the executable.
  EXPECT_EQ(e.strStFile, QFileInfo(platform::ModuleFileName()).path() + QStringLiteral("/watermark/Vorlix.png"));
  EXPECT_EQ(e.strStText, QStringLiteral("Vorlix \u263B"));
  EXPECT_EQ(e.strStTextFont, QStringLiteral("Arial"));
  EXPECT_EQ(e.nStTextSize, 48);
  EXPECT_EQ(e.nStTextStyle, 1);
  EXPECT_EQ(e.crStTextColor, 0x808080u);
  EXPECT_EQ(e.nStOpacity, 50);
  EXPECT_EQ(e.nStOffsetX, 32);
  EXPECT_EQ(app.m_strAutoDir, GetDefaultOutputFolder());
  EXPECT_TRUE(app.m_strAutoDir.startsWith(QString::fromStdString(vorlix::test::TestHome())));
  EXPECT_EQ(app.m_strCurDir, app.m_strAutoDir);
  EXPECT_EQ(app.m_strAutoName, QStringLiteral("Vorlix-%DATE%-[%TIME%]"));
  EXPECT_EQ(app.m_nRecordHK, 0x087Bu);
  EXPECT_EQ(app.m_nHideHK, 0x087Au);
  EXPECT_EQ(app.m_nWebcamHK, 0x0879u);
  EXPECT_EQ(app.m_nSettPage, 0);
  EXPECT_EQ(app.m_nMainFlags, 0x3F00u);
  EXPECT_EQ(app.m_nPaneWidth, 0);
  // An all-zero main rectangle stands for "no stored window".
  EXPECT_EQ(app.m_rcMain, RECT{});
  // Loading never creates an autostart entry.
  EXPECT_FALSE(QFileInfo::exists(reg::AutostartFilePath(QStringLiteral("Vorlix"))));
}

TEST_F(OptionsTest, EveryPersistedMemberSurvivesSaveAndLoad) {
  CVorlixApp a;
  a.m_arrLoopbackDevices = {{QStringLiteral("sink0"), QStringLiteral("Speakers")},
                            {QStringLiteral("sink1"), QStringLiteral("HDMI")}};
  a.m_arrMicrophoneDevices = {{QStringLiteral("src0"), QStringLiteral("Mic")}};
  // The same device is listed twice to get a count of 2, so WebcamId 1 is in range. The test then
  // drops its own reference.
  FakeDevice *cam = new FakeDevice;
  platform::media::IMFActivate *cams[] = {cam, cam};
  a.m_webcams.Assign(cams, 2);
  cam->Release();

  // The low 16 bits and the top bit are set, with OPT_AUTOSTART cleared so this save creates no
  // autostart entry.
  a.m_nFlags = 0x8000FFFF & ~OPT_AUTOSTART;
  a.m_nTimerOSD = 5;
  a.m_nDefaults = DEFAULTS_REMEMBER | EFFECT_WATERMARK;
  a.m_rcRecord = RECT{-100, 20, 700, 500};
  a.m_nRecFPS = 60;
  a.m_nRecQuality = 2;
  a.m_nAudioSampleRate = 48000;
  a.m_nAudioChannels = 6;
  a.m_nAudioBitRate = 24000;
  // 0 is inside MaxMRU's range, so it survives the round trip as 0.
  a.m_nMaxMRU = 0;
  a.m_nWebcamFlags = WEBCAM_BOTTOM | WEBCAM_LEFT | WEBCAM_LARGE;
  a.m_nWebcamId = 1;
  a.m_nLoopbackId = 1;
  a.m_nMicrophoneId = 0;
  a.m_effects.nEffects = EFFECT_CURSOR | EFFECT_WATERMARK;
  a.m_effects.nCursorZoom = 4;
  a.m_effects.crHlColor = 0x123456;
  a.m_effects.nHlSize = 200;
  // An opacity of 0 is kept and not replaced by the default of 40.
  a.m_effects.nHlOpacity = 0;
  a.m_effects.crLbColor = 0x010203;
  a.m_effects.crRbColor = 0x040506;
  a.m_effects.nAniSize = 10;
  a.m_effects.nStFlags = ST_TOP | ST_LEFT;
  a.m_effects.strStFile = QStringLiteral("/pics/ünïcode logo.png");
  a.m_effects.strStText = QString();
  a.m_effects.strStTextFont = QStringLiteral("DejaVu Sans");
  a.m_effects.nStTextSize = 12;
  a.m_effects.nStTextStyle = 2 | 8;
  a.m_effects.crStTextColor = 0xFFFFFF;
  a.m_effects.nStOpacity = 100;
  a.m_effects.nStOffsetX = 0;
  a.m_strAutoDir = m_config + QStringLiteral("/My Videos");
  a.m_strAutoName = QStringLiteral("Rec %NUM3%");
  a.m_nRecordHK = 0x40000000 | 0x0241;  // run-time "registered" mark is never stored
  a.m_nHideHK = 0x80000000 | 0x0642;
  a.m_nWebcamHK = 0;
  a.m_nSettPage = 8;
  a.m_nMainFlags = 0x80000503;
  a.m_rcMain = RECT{10, 20, 810, 620};
  a.m_nPaneWidth = 333;
  a.m_strLangFile = QStringLiteral("Deutsch");
  ASSERT_TRUE(a.SaveSettings());

  CVorlixApp b;
  // b gets the same device lists before loading, because stored indices are checked against their
  // lengths. With empty lists, LoopbackId, MicrophoneId and WebcamId would all load as -1.
  b.m_arrLoopbackDevices = a.m_arrLoopbackDevices;
  b.m_arrMicrophoneDevices = a.m_arrMicrophoneDevices;
  b.m_webcams.Assign(a.m_webcams.m_ppDevices, a.m_webcams.m_nCount);
  ASSERT_TRUE(b.LoadSettings());
  // m_nFlags is read through load() so that EXPECT_EQ compares plain values.
  EXPECT_EQ(b.m_nFlags, a.m_nFlags.load());
  EXPECT_EQ(b.m_nTimerOSD, 5);
  EXPECT_EQ(b.m_nDefaults, a.m_nDefaults);
  EXPECT_EQ(b.m_rcRecord, a.m_rcRecord);
  EXPECT_EQ(b.m_nRecFPS, 60u);
  EXPECT_EQ(b.m_nRecQuality, 2u);
  EXPECT_EQ(b.m_nAudioSampleRate, 48000u);
  EXPECT_EQ(b.m_nAudioChannels, 6u);
  EXPECT_EQ(b.m_nAudioBitRate, 24000u);
  EXPECT_EQ(b.m_nMaxMRU, 0u);
  EXPECT_EQ(b.m_nWebcamFlags, a.m_nWebcamFlags);
  EXPECT_EQ(b.m_nWebcamId, 1);
  EXPECT_EQ(b.m_nLoopbackId, 1);
  EXPECT_EQ(b.m_nMicrophoneId, 0);
  EXPECT_EQ(b.m_effects.nEffects, a.m_effects.nEffects.load());
  EXPECT_EQ(b.m_effects.nCursorZoom, 4);
  EXPECT_EQ(b.m_effects.crHlColor, 0x123456u);
  EXPECT_EQ(b.m_effects.nHlSize, 200);
  EXPECT_EQ(b.m_effects.nHlOpacity, 0);
  EXPECT_EQ(b.m_effects.crLbColor, 0x010203u);
  EXPECT_EQ(b.m_effects.crRbColor, 0x040506u);
  EXPECT_EQ(b.m_effects.nAniSize, 10);
  EXPECT_EQ(b.m_effects.nStFlags, a.m_effects.nStFlags);
  EXPECT_EQ(b.m_effects.strStFile, a.m_effects.strStFile);
  EXPECT_EQ(b.m_effects.strStText, QString());  // stored empty: empty, not the default
  EXPECT_EQ(b.m_effects.strStTextFont, QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(b.m_effects.nStTextSize, 12);
  EXPECT_EQ(b.m_effects.nStTextStyle, 10);
  EXPECT_EQ(b.m_effects.crStTextColor, 0xFFFFFFu);
  EXPECT_EQ(b.m_effects.nStOpacity, 100);
  EXPECT_EQ(b.m_effects.nStOffsetX, 0);
  EXPECT_EQ(b.m_strAutoDir, a.m_strAutoDir);
  // The current folder starts as the loaded output folder.
  EXPECT_EQ(b.m_strCurDir, a.m_strAutoDir);
  EXPECT_EQ(b.m_strAutoName, a.m_strAutoName);
  EXPECT_EQ(b.m_nRecordHK, 0x0241u);
  EXPECT_EQ(b.m_nHideHK, 0x0642u);
  EXPECT_EQ(b.m_nWebcamHK, 0u);
  EXPECT_EQ(b.m_nSettPage, 8);
  EXPECT_EQ(b.m_nMainFlags, 0x80000503u);
  EXPECT_EQ(b.m_rcMain, a.m_rcMain);
  EXPECT_EQ(b.m_nPaneWidth, 333);
  // "LangFile" is read by the language loader, not here.
  reg::Key k;
  // LangFile is checked straight in the store, since LoadSettings does not assign it.
  ASSERT_EQ(reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &k), ERROR_SUCCESS);
  QString lang;
  EXPECT_EQ(k.QueryString(QStringLiteral("LangFile"), &lang), ERROR_SUCCESS);
  EXPECT_EQ(lang, QStringLiteral("Deutsch"));
  DWORD hk = 0;
  EXPECT_EQ(k.QueryDword(QStringLiteral("RecordHK"), &hk), ERROR_SUCCESS);
  EXPECT_EQ(hk, 0x0241u);
}

// The store lists values in the order they were written. DPI comes second to last and LangFile
// last.
TEST_F(OptionsTest, SaveWritesTheValuesInOrderWithLangFileLast) {
  CVorlixApp app;
  ASSERT_TRUE(app.SaveSettings());
  const char *order[] = {
      "Flags", "TimerOSD", "Defaults", "RecWidth", "RecHeight", "RecPosX", "RecPosY", "RecFPS",
      "RecQuality", "AudioSampleRate", "AudioChannels", "AudioBitRate", "MaxMRU", "WebcamFlags",
      "WebcamId", "LoopbackId", "MicrophoneId", "Effects", "CursorZoom", "HlColor", "HlSize",
      "HlOpacity", "LbColor", "RbColor", "AniSize", "StFlags", "StOpacity", "StOffsetX", "StFile",
      "StText", "StTextFont", "StTextSize", "StTextStyle", "StTextColor", "AutoDir", "AutoName",
      "RecordHK", "HideHK", "WebcamHK", "SettPage", "MainFlags", "MainPosX", "MainPosY", "MainWidth",
      "MainHeight", "PaneWidth", "DPI", "LangFile"};
  reg::Key k;
  ASSERT_EQ(reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &k), ERROR_SUCCESS);
  QStringList written;
  QString name;
  DWORD type = 0;
  // Values are enumerated by index until the store stops answering with ERROR_SUCCESS.
  for (DWORD i = 0; k.EnumValue(i, &name, &type) == ERROR_SUCCESS; ++i) {
    written << name;
    // Only these six values are text (REG_SZ); every other value, signed ones included, is a
    // REG_DWORD.
    const bool isText = name == QLatin1String("StFile") || name == QLatin1String("StText") ||
                        name == QLatin1String("StTextFont") || name == QLatin1String("AutoDir") ||
                        name == QLatin1String("AutoName") || name == QLatin1String("LangFile");
    EXPECT_EQ(type, isText ? reg::REG_SZ : reg::REG_DWORD) << name.toStdString();
  }
  QStringList expected;
  for (const char *n : order) expected << QString::fromLatin1(n);
  EXPECT_EQ(written, expected);
  DWORD dpi = 0, neg = 0;
  EXPECT_EQ(k.QueryDword(QStringLiteral("DPI"), &dpi), ERROR_SUCCESS);
  EXPECT_EQ(dpi, kDpi96);
  EXPECT_EQ(k.QueryDword(QStringLiteral("LoopbackId"), &neg), ERROR_SUCCESS);
  EXPECT_EQ(neg, 0xFFFFFFFFu);  // -1 as its two's complement
}

// Each value of the wrong type falls back to its own default, while the correctly typed TimerOSD
// beside them still loads.
TEST_F(OptionsTest, ValuesOfAnotherTypeTakeTheirDefaults) {
  {
    reg::Key k = Options();
    k.SetString(QStringLiteral("Flags"), QStringLiteral("1"));
    k.SetDword(QStringLiteral("AutoName"), 5);
    k.SetBinary(QStringLiteral("RecFPS"), QByteArray(4, '\x0A'));
    // Two bytes are too short for a DWORD, so HlSize keeps its default of 70.
    k.SetValue(QStringLiteral("HlSize"), reg::REG_DWORD, "\x05\x00", 2);  // a DWORD of two bytes
    // An empty REG_SZ is of the right type, so StText loads as empty and not as its default.
    k.SetString(QStringLiteral("StText"), QString());
    // REG_EXPAND_SZ counts as text, and its %FONT% is not expanded.
    k.SetString(QStringLiteral("StTextFont"), QStringLiteral("%FONT%"), reg::REG_EXPAND_SZ);
    k.SetDword(QStringLiteral("TimerOSD"), 10);
  }
  CVorlixApp app;
  app.LoadSettings();
  EXPECT_EQ(app.m_nFlags, 0x4033035Cu);
  EXPECT_EQ(app.m_strAutoName, QStringLiteral("Vorlix-%DATE%-[%TIME%]"));
  EXPECT_EQ(app.m_nRecFPS, 30u);
  EXPECT_EQ(app.m_effects.nHlSize, 70);
  EXPECT_EQ(app.m_effects.strStText, QString());
  EXPECT_EQ(app.m_effects.strStTextFont, QStringLiteral("%FONT%"));  // taken as stored
  EXPECT_EQ(app.m_nTimerOSD, 10);
}

TEST_F(OptionsTest, HandEditedValuesOfTheWrongJsonKindTakeTheirDefaultsOneByOne) {
  // The store file as a hand edit leaves it: each bad value beside good ones.
  struct Case {
    const char *name;
    const char *json;
  };
  const Case bad[] = {
      {"Flags", R"({"type": "REG_DWORD", "data": "1"})"},      // a string where a number belongs
      {"RecFPS", R"({"type": "REG_DWORD", "data": -100})"},    // negative
      {"HlSize", R"({"type": "REG_DWORD", "data": 30.5})"},    // fractional
      {"AniSize", R"({"type": "REG_DWORD", "data": 4294967296})"},  // above 0xFFFFFFFF
      {"StText", R"({"type": "REG_TEXT", "data": "x"})"},      // an unknown type name
      {"StTextFont", R"({"type": "REG_SZ", "data": 5})"},      // a number where a string belongs
      {"CursorZoom", R"({"type": "REG_DWORD"})"},               // no data at all
      {"HlColor", R"({"type": "REG_DWORD", "hex": "zz"})"},     // bad hex
      {"LbColor", R"("red")"},                                  // no value object
  };
  // Three well-formed values, with each bad case added after them as another member of the same
  // object.
  QByteArray values = R"("TimerOSD": {"type": "REG_DWORD", "data": 10},
      "HlOpacity": {"type": "REG_DWORD", "data": 77},
      "AutoName": {"type": "REG_SZ", "data": "Mine-%NUM%"})";
  for (const Case &c : bad) values += QByteArray(",\n      \"") + c.name + "\": " + c.json;
  // The store layout: a format number and a "keys" object mapping key paths to their value
  // objects. The non-object "Software\\Other" entry shows that a malformed other key doesn't
  // reject the file.
  const QByteArray file = "{\"format\": 1, \"keys\": {\"Software\\\\Wirrowhal\\\\Vorlix\": {" + values +
                          "}, \"Software\\\\Other\": 7}}";
  // The same file path that ACorruptStoreLoadsDefaultsAndIsKeptAside writes to.
  const QString dir = m_config + QStringLiteral("/Wirrowhal");
  QDir().mkpath(dir);
  QFile f(dir + QStringLiteral("/Vorlix.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(file);
  f.close();

  CVorlixApp app;
  app.LoadSettings();
  // The good values load.
  EXPECT_EQ(app.m_nTimerOSD, 10);
  EXPECT_EQ(app.m_effects.nHlOpacity, 77);
  EXPECT_EQ(app.m_strAutoName, QStringLiteral("Mine-%NUM%"));
  // Each bad one alone has its default.
  EXPECT_EQ(app.m_nFlags, 0x4033035Cu);
  EXPECT_EQ(app.m_nRecFPS, 30u);
  EXPECT_EQ(app.m_effects.nHlSize, 70);
  EXPECT_EQ(app.m_effects.nAniSize, 56);
  EXPECT_EQ(app.m_effects.strStText, QStringLiteral("Vorlix \u263B"));
  EXPECT_EQ(app.m_effects.strStTextFont, QStringLiteral("Arial"));
  EXPECT_EQ(app.m_effects.nCursorZoom, 1);
  EXPECT_EQ(app.m_effects.crHlColor, COLORREF(0x00FFFF));
  EXPECT_EQ(app.m_effects.crLbColor, COLORREF(0x0000FF));
  // The file itself was understood: nothing was moved aside.
  EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("Vorlix.json.corrupt-*")}, QDir::Files).isEmpty());
}

// Sizes and positions are taken only as whole pairs. A missing record size means the full screen;
// a missing main size gives a zero-sized rectangle at the screen centre, (960, 540). A main size
// with no position is centred: (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240. At width 1925,
// (1920 - 1925) / 2 truncates to -2, so the right edge is -2 + 1925 = 1923.
TEST_F(OptionsTest, RectanglePairsAndCentring) {
  struct Case {
    const char *what;
    std::vector<std::pair<const char *, int>> values;
    RECT record;
    RECT main;
  } cases[] = {
      {"only RecWidth", {{"RecWidth", 640}}, {0, 0, 1920, 1080}, {960, 540, 960, 540}},
      {"only the record position", {{"RecPosX", 100}, {"RecPosY", -50}}, {100, -50, 2020, 1030}, {960, 540, 960, 540}},
      {"record size and position", {{"RecWidth", 640}, {"RecHeight", 480}, {"RecPosX", 5}, {"RecPosY", 6}},
       {5, 6, 645, 486}, {960, 540, 960, 540}},
      {"record size of no area", {{"RecWidth", 0}, {"RecHeight", 480}}, {0, 0, 1920, 1080}, {960, 540, 960, 540}},
      {"main size, no position", {{"MainWidth", 800}, {"MainHeight", 600}}, {0, 0, 1920, 1080}, {560, 240, 1360, 840}},
      {"main wider than the screen", {{"MainWidth", 1925}, {"MainHeight", 600}}, {0, 0, 1920, 1080}, {-2, 240, 1923, 840}},
      {"main size and position", {{"MainWidth", 800}, {"MainHeight", 600}, {"MainPosX", 1}, {"MainPosY", 2}},
       {0, 0, 1920, 1080}, {1, 2, 801, 602}},
      {"only MainPosX", {{"MainWidth", 800}, {"MainHeight", 600}, {"MainPosX", 1}}, {0, 0, 1920, 1080}, {560, 240, 1360, 840}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The store is wiped between cases, so one case's values don't reach the next.
    reg::Key::DeleteTree(reg::kOptionsKey);
    {
      reg::Key k = Options();
      StoreCurrentDpi(k);
      // DWORD(v) stores -50 in two's complement, and it loads back as -50.
      for (const auto &[name, v] : c.values) k.SetDword(QLatin1String(name), DWORD(v));
    }
    CVorlixApp app;
    app.LoadSettings();
    EXPECT_EQ(app.m_rcRecord, c.record);
    EXPECT_EQ(app.m_rcMain, c.main);
  }
}

// A stored DPI of 144 differs from the current 96 in the second pass. There the record rectangle
// falls back to the full screen, the main rectangle to all zeros (not the centred point) and the
// pane width to 0, while flags, effects and hotkeys still load.
TEST_F(OptionsTest, ADifferentDpiResetsOnlyTheRectanglesAndThePane) {
  for (const bool sameDpi : {true, false}) {
    SCOPED_TRACE(sameDpi ? "same DPI" : "other DPI");
    {
      reg::Key k = Options();
      k.SetDword(QStringLiteral("DPI"), (144u << 16) | 144u);
      k.SetDword(QStringLiteral("RecWidth"), 640);
      k.SetDword(QStringLiteral("RecHeight"), 480);
      k.SetDword(QStringLiteral("MainWidth"), 800);
      k.SetDword(QStringLiteral("MainHeight"), 600);
      k.SetDword(QStringLiteral("MainPosX"), 10);
      k.SetDword(QStringLiteral("MainPosY"), 10);
      k.SetDword(QStringLiteral("PaneWidth"), 250);
      k.SetDword(QStringLiteral("Flags"), 0x5);
      k.SetDword(QStringLiteral("Effects"), 0xF);
      k.SetDword(QStringLiteral("RecordHK"), 0x0241);
    }
    // This works after SetUp because the metrics were handed over by address.
    m_metrics.dpiValue = sameDpi ? ((144u << 16) | 144u) : kDpi96;
    CVorlixApp app;
    app.LoadSettings();
    EXPECT_EQ(app.m_rcRecord, (sameDpi ? RECT{0, 0, 640, 480} : RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(app.m_rcMain, (sameDpi ? RECT{10, 10, 810, 610} : RECT{}));
    EXPECT_EQ(app.m_nPaneWidth, sameDpi ? 250 : 0);
    EXPECT_EQ(app.m_nFlags, 0x5u);
    EXPECT_EQ(app.m_effects.nEffects, 0xFu);
    EXPECT_EQ(app.m_nRecordHK, 0x0241u);
  }
}

// A stored index is kept only when 0 <= index < list length; anything else loads as -1. For
// example, 3 with two devices gives -1, and 0 with no devices gives -1.
TEST_F(OptionsTest, DeviceIndicesAreCheckedAgainstTheLists) {
  struct Case {
    const char *value;
    int stored;
    int devices;
    int expected;
  } cases[] = {
      {"LoopbackId", 3, 2, -1}, {"LoopbackId", 1, 2, 1},    {"LoopbackId", 0, 0, -1},
      {"MicrophoneId", -2, 1, -1}, {"MicrophoneId", 0, 1, 0}, {"MicrophoneId", -1, 3, -1},
      {"WebcamId", -1, 0, -1},  {"WebcamId", 0, 1, 0},      {"WebcamId", 1, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.stored) + " of " + std::to_string(c.devices));
    reg::Key::DeleteTree(reg::kOptionsKey);
    {
      reg::Key k = Options();
      k.SetDword(QLatin1String(c.value), DWORD(c.stored));
    }
    CVorlixApp app;
    // All three lists get the same length, so whichever index a case checks sees c.devices
    // entries.
    for (int i = 0; i < c.devices; ++i) {
      app.m_arrLoopbackDevices.push_back({QStringLiteral("id"), QStringLiteral("name")});
      app.m_arrMicrophoneDevices.push_back({QStringLiteral("id"), QStringLiteral("name")});
    }
    std::vector<platform::media::IMFActivate *> cams;
    for (int i = 0; i < c.devices; ++i) cams.push_back(new FakeDevice);
    // Assign is given the list before the test releases its own references.
    app.m_webcams.Assign(cams.data(), UINT32(cams.size()));
    for (auto *d : cams) d->Release();
    app.LoadSettings();
    // Picks the member that corresponds to the stored value's name.
    const int got = std::string(c.value) == "LoopbackId"     ? app.m_nLoopbackId
                    : std::string(c.value) == "MicrophoneId" ? app.m_nMicrophoneId
                                                             : app.m_nWebcamId;
    EXPECT_EQ(got, c.expected);
  }
}

// Out-of-range values are handled in two ways: some go back to the default (RecFPS 0 or 61 gives
// 30, RecQuality 7 gives 1), others to the nearest bound (MaxMRU 99 gives 15, HlSize -5 gives 10,
// AniSize 5000 gives 200). The bounds themselves, such as RecFPS 1 and 60, are kept.
TEST_F(OptionsTest, HandEditedValuesOutsideTheirRangesAreMadeSafe) {
  struct Case {
    const char *value;
    DWORD stored;
    std::function<long long(const CVorlixApp &)> get;
    long long expected;
  } cases[] = {
      // A frame rate of 0 would divide by zero in the recorder's pacing.
      {"RecFPS", 0, [](const CVorlixApp &a) { return a.m_nRecFPS; }, 30},
      {"RecFPS", 61, [](const CVorlixApp &a) { return a.m_nRecFPS; }, 30},
      {"RecFPS", 1, [](const CVorlixApp &a) { return a.m_nRecFPS; }, 1},
      {"RecFPS", 60, [](const CVorlixApp &a) { return a.m_nRecFPS; }, 60},
      {"MaxMRU", 99, [](const CVorlixApp &a) { return a.m_nMaxMRU; }, 15},
      {"RecQuality", 7, [](const CVorlixApp &a) { return a.m_nRecQuality; }, 1},
      {"AudioChannels", 3, [](const CVorlixApp &a) { return a.m_nAudioChannels; }, 0},
      {"AudioSampleRate", 22050, [](const CVorlixApp &a) { return a.m_nAudioSampleRate; }, 0},
      {"CursorZoom", 0, [](const CVorlixApp &a) { return a.m_effects.nCursorZoom; }, 1},
      {"HlSize", DWORD(-5), [](const CVorlixApp &a) { return a.m_effects.nHlSize; }, 10},
      {"AniSize", 5000, [](const CVorlixApp &a) { return a.m_effects.nAniSize; }, 200},
      {"StOpacity", 101, [](const CVorlixApp &a) { return a.m_effects.nStOpacity; }, 100},
      {"SettPage", 9, [](const CVorlixApp &a) { return a.m_nSettPage; }, 0},
      {"HideHK", 0xC000087A, [](const CVorlixApp &a) { return a.m_nHideHK; }, 0x087A},
      // A negative countdown shows its number for a second and then starts: kept as stored.
      {"TimerOSD", DWORD(-1), [](const CVorlixApp &a) { return a.m_nTimerOSD; }, -1},
      {"TimerOSD", DWORD(-40), [](const CVorlixApp &a) { return a.m_nTimerOSD; }, -40},
      {"TimerOSD", 0, [](const CVorlixApp &a) { return a.m_nTimerOSD; }, 0},
      {"TimerOSD", 600, [](const CVorlixApp &a) { return a.m_nTimerOSD; }, 600},
      // Font sizes as a font dialog stores them; only sizes no font can be drawn at are limited.
      {"StTextSize", 1200, [](const CVorlixApp &a) { return a.m_effects.nStTextSize; }, 1200},
      {"StTextSize", 1638, [](const CVorlixApp &a) { return a.m_effects.nStTextSize; }, 1638},
      {"StTextSize", 100000, [](const CVorlixApp &a) { return a.m_effects.nStTextSize; }, 1638},
      {"StTextSize", 0, [](const CVorlixApp &a) { return a.m_effects.nStTextSize; }, 1},
      {"StTextSize", DWORD(-12), [](const CVorlixApp &a) { return a.m_effects.nStTextSize; }, 1},
  };
  // Each case starts from an empty store holding only its one DWORD.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.stored));
    reg::Key::DeleteTree(reg::kOptionsKey);
    {
      reg::Key k = Options();
      k.SetDword(QLatin1String(c.value), c.stored);
    }
    CVorlixApp app;
    app.LoadSettings();
    EXPECT_EQ(c.get(app), c.expected);
  }
}

// An empty AutoDir string is replaced by the default output folder, which exists as a directory
// afterwards.
TEST_F(OptionsTest, AnEmptyOutputFolderBecomesTheVideosFolder) {
  {
    reg::Key k = Options();
    k.SetString(QStringLiteral("AutoDir"), QString());
  }
  CVorlixApp app;
  app.LoadSettings();
  EXPECT_FALSE(app.m_strAutoDir.isEmpty());
  EXPECT_EQ(app.m_strAutoDir, GetDefaultOutputFolder());
  EXPECT_TRUE(QFileInfo(app.m_strAutoDir).isDir());
  EXPECT_EQ(app.m_strCurDir, app.m_strAutoDir);
}

TEST_F(OptionsTest, AutostartEntryFollowsTheFlagOnEverySave) {
  const QString entry = reg::AutostartFilePath(QStringLiteral("Vorlix"));
  CVorlixApp app;
  app.m_nFlags = app.m_nFlags | OPT_AUTOSTART;
  ASSERT_TRUE(app.SaveSettings());
  ASSERT_TRUE(QFileInfo::exists(entry));
  EXPECT_EQ(entry, m_config + QStringLiteral("/autostart/Vorlix.desktop"));
  reg::Key run;
  ASSERT_EQ(reg::Key::Open(reg::kRunKey, reg::Access::Read, &run), ERROR_SUCCESS);
  QString commandLine;
  ASSERT_EQ(run.QueryString(QStringLiteral("Vorlix"), &commandLine), ERROR_SUCCESS);
  // The executable path is quoted, so a path with spaces stays one argument ahead of /startup.
  EXPECT_EQ(commandLine, QStringLiteral("\"") + platform::ModuleFileName() + QStringLiteral("\" /startup"));

  app.m_nFlags = app.m_nFlags & ~OPT_AUTOSTART;
  ASSERT_TRUE(app.SaveSettings());
  EXPECT_FALSE(QFileInfo::exists(entry));
  ASSERT_TRUE(app.SaveSettings());  // no entry to delete is no error
}

// A cut-short store still loads, with defaults and a true result. The bad file is renamed to
// exactly one Vorlix.json.corrupt-* file, and the next save writes a new Vorlix.json.
TEST_F(OptionsTest, ACorruptStoreLoadsDefaultsAndIsKeptAside) {
  const QString file = m_config + QStringLiteral("/Wirrowhal/Vorlix.json");
  QDir().mkpath(QFileInfo(file).path());
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"format\": 1, \"keys\": {\"Software\\\\Wirrowhal\\\\Vorlix\": {\"RecFPS\": ");  // cut short
  }
  CVorlixApp app;
  ASSERT_TRUE(app.LoadSettings());
  EXPECT_EQ(app.m_nRecFPS, 30u);
  const QStringList aside =
      QDir(QFileInfo(file).path()).entryList({QStringLiteral("Vorlix.json.corrupt-*")}, QDir::Files);
  EXPECT_EQ(aside.size(), 1);
  // After the corrupt file is moved aside, saving creates the store again at its usual path.
  ASSERT_TRUE(app.SaveSettings());
  EXPECT_TRUE(QFileInfo::exists(file));
}

// The global theApp holds the same defaults as a first-start load, and it was built with no
// display.
TEST(OptionsRecord, ConstructsWithoutDisplay) {
  EXPECT_EQ(theApp.m_nFlags, 0x4033035Cu);
  EXPECT_EQ(theApp.m_nMainFlags, 0x3F00u);
  EXPECT_EQ(theApp.m_nRecFPS, 30u);
  EXPECT_EQ(theApp.m_webcams.Count(), 0u);
  // Entry 0 is the numbered pattern and entry 4 is the default AutoName pattern.
  EXPECT_STREQ(theApp.m_pszNamePatterns[0], "Vorlix-%NUM%");
  EXPECT_STREQ(theApp.m_pszNamePatterns[4], "Vorlix-%DATE%-[%TIME%]");
  // Nine frame rates from 5 to 60; 60 matches the top of the accepted RecFPS range.
  const int fps[] = {5, 10, 15, 20, 25, 30, 40, 50, 60};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(theApp.m_nFpsList[i], fps[i]);
  // The blank cursor's handle exists from construction on, before any GUI.
  EXPECT_EQ(fw::CursorResourceId(theApp.m_hBlankCursor), fw::IDC_BLANK);
  // Every CVorlixApp, not just theApp, gets a blank cursor when it is constructed.
  CVorlixApp other;
  EXPECT_EQ(fw::CursorResourceId(other.m_hBlankCursor), fw::IDC_BLANK);
}
