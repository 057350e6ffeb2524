// Construction of the options record with its defaults.
#include "app/vorlixapp.h"

#include "platform/framework/icons.h"

#include <QStandardPaths>

EFFECT_SETTINGS::EFFECT_SETTINGS()
    : strStText(QStringLiteral("Vorlix ") + QChar(0x263B)), strStTextFont(QStringLiteral("Arial")) {}

EFFECT_SETTINGS::EFFECT_SETTINGS(const EFFECT_SETTINGS &o) { *this = o; }

EFFECT_SETTINGS &EFFECT_SETTINGS::operator=(const EFFECT_SETTINGS &o) {
  if (this == &o) return *this;
  nEffects.store(o.nEffects.load());
  nCursorZoom = o.nCursorZoom;
  crHlColor = o.crHlColor;
  nHlSize = o.nHlSize;
  nHlOpacity = o.nHlOpacity;
  crLbColor = o.crLbColor;
  crRbColor = o.crRbColor;
  nAniSize = o.nAniSize;
  nStFlags = o.nStFlags;
  strStFile = o.strStFile;
  strStText = o.strStText;
  strStTextFont = o.strStTextFont;
  nStTextSize = o.nStTextSize;
  nStTextStyle = o.nStTextStyle;
  crStTextColor = o.crStTextColor;
  nStOpacity = o.nStOpacity;
  nStOffsetX = o.nStOffsetX;
  return *this;
}

EFFECT_SETTINGS::~EFFECT_SETTINGS() = default;

EFFECT_SETTINGS EFFECT_SETTINGS::Snapshot() const {
  std::lock_guard lock(mutex);
  return EFFECT_SETTINGS(*this);
}

CVorlixApp::CVorlixApp()
    : m_strAutoName(QStringLiteral("Vorlix-%DATE%-[%TIME%]")),
      m_pszNamePatterns{"Vorlix-%NUM%", "Vorlix-%NUM2%", "Vorlix-%NUM3%", "Vorlix-%DATE%-[%NUM%]",
                        "Vorlix-%DATE%-[%TIME%]"},
      m_nFpsList{5, 10, 15, 20, 25, 30, 40, 50, 60} {
  // The record rectangle and the output folder depend on the screen and the user's folders, which
  // LoadSettings reads when the program starts; here they only get values that need neither.
  m_strAutoDir = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  m_strCurDir = m_strAutoDir;
  // The handle needs no GUI yet; its picture is made when the view first shows it.
  m_hBlankCursor = fw::LoadCursorResource(fw::IDC_BLANK);
}

CVorlixApp::~CVorlixApp() {
  // Normally freed by ExitInstance while the GUI still exists; this covers objects that never ran.
  fw::DestroyCursor(m_hBlankCursor);
}
