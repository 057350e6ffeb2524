// Loading and saving the options record in the per-user store.
#include "app/vorlixapp.h"

#include "platform/base/module.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <initializer_list>

namespace reg = platform::registry;

namespace {

// Values that only a hand-edited store can hold outside their editors' ranges: a value of an
// enumerated option that is not one of its choices takes the default; a ranged one is clamped.
DWORD OneOf(DWORD v, std::initializer_list<DWORD> allowed, DWORD fallback) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end() ? v : fallback;
}
int Clamp(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

// Reads one value: only a REG_DWORD (numbers) or a REG_SZ / REG_EXPAND_SZ (texts) counts;
// anything else leaves the target at the default the caller put there.
class ValueReader {
 public:
  explicit ValueReader(const reg::Key *key) : m_key(key) {}

  bool Dword(const char *name, DWORD *out) const {
    DWORD v = 0;
    if (!m_key || m_key->QueryDword(QLatin1String(name), &v) != ERROR_SUCCESS) return false;
    *out = v;
    return true;
  }
  bool Int(const char *name, int *out) const {
    DWORD v = 0;
    if (!Dword(name, &v)) return false;
    *out = int(v);  // stored as the 32-bit two's complement
    return true;
  }
  bool Text(const char *name, QString *out) const {
    QString v;
    if (!m_key || m_key->QueryString(QLatin1String(name), &v) != ERROR_SUCCESS) return false;
    *out = v;
    return true;
  }

  // The read rules of the options with a fixed set of choices, a range or a colour: the default
  // when the value is missing, then the rule applied.
  void Choice(const char *name, DWORD *out, std::initializer_list<DWORD> allowed, DWORD def) const {
    *out = def;
    Dword(name, out);
    *out = OneOf(*out, allowed, def);
  }
  void Ranged(const char *name, int *out, int def, int lo, int hi) const {
    *out = def;
    Int(name, out);
    *out = Clamp(*out, lo, hi);
  }
  void Color(const char *name, COLORREF *out, COLORREF def) const {
    *out = def;
    Dword(name, out);
    *out &= 0x00FFFFFF;  // the byte above blue is not part of the colour
  }

 private:
  const reg::Key *m_key;
};

QString DefaultWatermarkFile() {
  const QString exe = platform::ModuleFileName();
  const int slash = exe.lastIndexOf(QLatin1Char('/'));
  const QString folder = slash >= 0 ? exe.left(slash + 1) : QString();
  return folder + QStringLiteral("watermark/Vorlix.png");
}

RECT PrimaryScreenRect(const SCREEN_METRICS &m) { return RECT{0, 0, m.cxPrimary, m.cyPrimary}; }

}  // namespace

QString GetDefaultOutputFolder() {
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (!videos.isEmpty() && (QFileInfo(videos).isDir() || QDir().mkpath(videos))) return videos;
  return QDir::homePath();
}

QString ResolveOutputFolder(const QString &folder) {
  return folder.isEmpty() ? GetDefaultOutputFolder() : folder;
}

BOOL CVorlixApp::LoadSettings() {
  const SCREEN_METRICS screen = GetScreenMetrics();
  reg::Key key;
  const bool opened = reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key) == ERROR_SUCCESS;
  const ValueReader r(opened ? &key : nullptr);

  DWORD flags = 0x4033035C;
  r.Dword("Flags", &flags);
  m_nFlags = flags;
  m_nTimerOSD = 3;
  r.Int("TimerOSD", &m_nTimerOSD);  // any value: a negative one is shown for a second, then it starts
  m_nDefaults = 7;
  r.Dword("Defaults", &m_nDefaults);

  // Record rectangle: a size pair, then a position pair; one value of a pair alone changes nothing.
  m_rcRecord = PrimaryScreenRect(screen);
  int w = 0, h = 0, x = 0, y = 0;
  if (r.Int("RecWidth", &w) && r.Int("RecHeight", &h) && w > 0 && h > 0) {
    // A rectangle without area would give the recorder frame buffers of no size: ignored.
    m_rcRecord.right = w;
    m_rcRecord.bottom = h;
  }
  if (r.Int("RecPosX", &x) && r.Int("RecPosY", &y)) OffsetRect(&m_rcRecord, x - m_rcRecord.left, y - m_rcRecord.top);

  m_nRecFPS = 30;
  r.Dword("RecFPS", &m_nRecFPS);
  // The frame duration is 1/fps: 0 would divide by zero in the recorder's pacing.
  if (m_nRecFPS < 1 || m_nRecFPS > 60) m_nRecFPS = 30;
  r.Choice("RecQuality", &m_nRecQuality, {0, 1, 2}, REC_QUALITY_MEDIUM);
  r.Choice("AudioSampleRate", &m_nAudioSampleRate, {0, 44100, 48000}, 0);
  r.Choice("AudioChannels", &m_nAudioChannels, {0, 1, 2, 6}, 0);
  r.Choice("AudioBitRate", &m_nAudioBitRate, {0, 12000, 16000, 20000, 24000}, 0);
  m_nMaxMRU = 4;
  r.Dword("MaxMRU", &m_nMaxMRU);
  m_nMaxMRU = std::min<UINT>(m_nMaxMRU, 15);  // the recent-file list has 16 commands at most
  m_nWebcamFlags = WEBCAM_TOP | WEBCAM_RIGHT;
  r.Dword("WebcamFlags", &m_nWebcamFlags);

  // Device indices against the lists that start-up filled just before.
  auto deviceIndex = [&](const char *name, size_t count) {
    int id = -1;
    r.Int(name, &id);
    return (id < -1 || id > int(count) - 1) ? -1 : id;
  };
  m_nWebcamId = deviceIndex("WebcamId", m_webcams.Count());
  m_nLoopbackId = deviceIndex("LoopbackId", m_arrLoopbackDevices.size());
  m_nMicrophoneId = deviceIndex("MicrophoneId", m_arrMicrophoneDevices.size());

  EFFECT_SETTINGS &e = m_effects;
  const EFFECT_SETTINGS d;  // the defaults
  DWORD effects = d.nEffects;
  r.Dword("Effects", &effects);
  e.nEffects = effects;
  r.Ranged("CursorZoom", &e.nCursorZoom, d.nCursorZoom, 1, 4);
  r.Color("HlColor", &e.crHlColor, d.crHlColor);
  r.Ranged("HlSize", &e.nHlSize, d.nHlSize, 10, 200);
  r.Ranged("HlOpacity", &e.nHlOpacity, d.nHlOpacity, 0, 100);
  r.Color("LbColor", &e.crLbColor, d.crLbColor);
  r.Color("RbColor", &e.crRbColor, d.crRbColor);
  r.Ranged("AniSize", &e.nAniSize, d.nAniSize, 10, 200);
  e.nStFlags = d.nStFlags;
  r.Dword("StFlags", &e.nStFlags);
  r.Ranged("StOpacity", &e.nStOpacity, d.nStOpacity, 0, 100);
  r.Ranged("StOffsetX", &e.nStOffsetX, d.nStOffsetX, 0, 100);
  e.strStFile = DefaultWatermarkFile();
  r.Text("StFile", &e.strStFile);
  e.strStText = d.strStText;
  r.Text("StText", &e.strStText);
  e.strStTextFont = d.strStTextFont;
  r.Text("StTextFont", &e.strStTextFont);
  // Any size a font dialog offers (1 to 1638 points); below that no text can be drawn, above it
  // the watermark picture alone would take gigabytes.
  r.Ranged("StTextSize", &e.nStTextSize, d.nStTextSize, 1, 1638);
  e.nStTextStyle = d.nStTextStyle;
  r.Int("StTextStyle", &e.nStTextStyle);
  e.nStTextStyle &= 0xF;
  r.Color("StTextColor", &e.crStTextColor, d.crStTextColor);

  // An empty output folder would put recordings at the root of the file system: the default
  // folder stands in for it, as for a missing value.
  m_strAutoDir.clear();
  r.Text("AutoDir", &m_strAutoDir);
  m_strAutoDir = ResolveOutputFolder(m_strAutoDir);
  m_strCurDir = m_strAutoDir;
  m_strAutoName = QStringLiteral("Vorlix-%DATE%-[%TIME%]");
  r.Text("AutoName", &m_strAutoName);

  m_nRecordHK = 0x087B;
  r.Dword("RecordHK", &m_nRecordHK);
  m_nHideHK = 0x087A;
  r.Dword("HideHK", &m_nHideHK);
  m_nWebcamHK = 0x0879;
  r.Dword("WebcamHK", &m_nWebcamHK);
  m_nRecordHK &= HOTKEY_STORED_MASK;
  m_nHideHK &= HOTKEY_STORED_MASK;
  m_nWebcamHK &= HOTKEY_STORED_MASK;

  m_nSettPage = 0;
  r.Int("SettPage", &m_nSettPage);
  if (m_nSettPage < 0 || m_nSettPage > 8) m_nSettPage = 0;
  m_nMainFlags = 0x3F00;
  r.Dword("MainFlags", &m_nMainFlags);
  m_nPaneWidth = 0;
  r.Int("PaneWidth", &m_nPaneWidth);
  if (m_nPaneWidth < 0) m_nPaneWidth = 0;

  // Main rectangle: stored size, then the stored position or else centred on the primary screen.
  m_rcMain = RECT{};
  if (r.Int("MainWidth", &w) && r.Int("MainHeight", &h)) {
    m_rcMain.right = w;
    m_rcMain.bottom = h;
  }
  if (r.Int("MainPosX", &x) && r.Int("MainPosY", &y)) {
    OffsetRect(&m_rcMain, x - m_rcMain.left, y - m_rcMain.top);
  } else {
    // Integer division truncates toward zero, as the centring asks.
    OffsetRect(&m_rcMain, (screen.cxPrimary - m_rcMain.Width()) / 2 - m_rcMain.left,
               (screen.cyPrimary - m_rcMain.Height()) / 2 - m_rcMain.top);
  }

  // The stored rectangles are only valid at the DPI they were taken at.
  DWORD dpi = 0;
  if (!(r.Dword("DPI", &dpi) && dpi == screen.dpiValue)) {
    m_rcRecord = PrimaryScreenRect(screen);
    m_rcMain = RECT{};
    m_nPaneWidth = 0;
  }
  return TRUE;
}

BOOL CVorlixApp::SaveSettings() {
  {
    reg::Key run;
    if (reg::Key::Open(reg::kRunKey, reg::Access::Write, &run) == ERROR_SUCCESS) {
      if (m_nFlags & OPT_AUTOSTART)
        run.SetString(QStringLiteral("Vorlix"),
                      reg::QuoteCommandLineArgument(platform::ModuleFileName()) +
                          QStringLiteral(" /startup"));
      else
        run.DeleteValue(QStringLiteral("Vorlix"));
    }
  }

  reg::Key key;
  if (reg::Key::Create(reg::kOptionsKey, &key) != ERROR_SUCCESS) return FALSE;
  auto num = [&](const char *name, DWORD v) { key.SetDword(QLatin1String(name), v); };
  auto text = [&](const char *name, const QString &v) { key.SetString(QLatin1String(name), v); };
  const EFFECT_SETTINGS &e = m_effects;

  num("Flags", m_nFlags);
  num("TimerOSD", DWORD(m_nTimerOSD));
  num("Defaults", m_nDefaults);
  num("RecWidth", DWORD(m_rcRecord.right - m_rcRecord.left));
  num("RecHeight", DWORD(m_rcRecord.bottom - m_rcRecord.top));
  num("RecPosX", DWORD(m_rcRecord.left));
  num("RecPosY", DWORD(m_rcRecord.top));
  num("RecFPS", m_nRecFPS);
  num("RecQuality", m_nRecQuality);
  num("AudioSampleRate", m_nAudioSampleRate);
  num("AudioChannels", m_nAudioChannels);
  num("AudioBitRate", m_nAudioBitRate);
  num("MaxMRU", m_nMaxMRU);
  num("WebcamFlags", m_nWebcamFlags);
  num("WebcamId", DWORD(m_nWebcamId));
  num("LoopbackId", DWORD(m_nLoopbackId));
  num("MicrophoneId", DWORD(m_nMicrophoneId));
  num("Effects", e.nEffects);
  num("CursorZoom", DWORD(e.nCursorZoom));
  num("HlColor", e.crHlColor);
  num("HlSize", DWORD(e.nHlSize));
  num("HlOpacity", DWORD(e.nHlOpacity));
  num("LbColor", e.crLbColor);
  num("RbColor", e.crRbColor);
  num("AniSize", DWORD(e.nAniSize));
  num("StFlags", e.nStFlags);
  num("StOpacity", DWORD(e.nStOpacity));
  num("StOffsetX", DWORD(e.nStOffsetX));
  text("StFile", e.strStFile);
  text("StText", e.strStText);
  text("StTextFont", e.strStTextFont);
  num("StTextSize", DWORD(e.nStTextSize));
  num("StTextStyle", DWORD(e.nStTextStyle));
  num("StTextColor", e.crStTextColor);
  text("AutoDir", m_strAutoDir);
  text("AutoName", m_strAutoName);
  num("RecordHK", m_nRecordHK & HOTKEY_STORED_MASK);
  num("HideHK", m_nHideHK & HOTKEY_STORED_MASK);
  num("WebcamHK", m_nWebcamHK & HOTKEY_STORED_MASK);
  num("SettPage", DWORD(m_nSettPage));
  num("MainFlags", m_nMainFlags);
  num("MainPosX", DWORD(m_rcMain.left));
  num("MainPosY", DWORD(m_rcMain.top));
  num("MainWidth", DWORD(m_rcMain.right - m_rcMain.left));
  num("MainHeight", DWORD(m_rcMain.bottom - m_rcMain.top));
  num("PaneWidth", DWORD(m_nPaneWidth));
  num("DPI", GetScreenMetrics().dpiValue);
  text("LangFile", m_strLangFile);
  // The values reach the file in one atomic replace; when that fails nothing was saved.
  return key.Close() == ERROR_SUCCESS ? TRUE : FALSE;
}
