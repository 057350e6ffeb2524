#pragma once
// The stored options the whole-program benches start Vorlix with: no countdown, no start or stop
// sound, no record-area outline, no webcam, no live preview, no auto play, no update check, no
// first-recording balloon; the record rectangle at the screen's top-left corner; the sound
// sources, effects, rate and folder as given. Written into the options store of
// $XDG_CONFIG_HOME, which the caller points at a private folder.
#include "app/options.h"
#include "platform/registry/registry.h"

#include <string>

namespace bench {

struct ProgramOptions {
  int width = 640, height = 360;  // record rectangle at 0,0
  DWORD fps = 30;
  DWORD soundFlags = OPT_SYSTEMAUDIO | OPT_MICROPHONE;  // which sound sources are recorded
  long effects = -1;                                    // EFFECT_ bits; -1 keeps the program's defaults
  std::string folder;                                   // where recordings go
};

// False when the options store cannot be written.
inline bool WriteProgramOptions(const ProgramOptions &o) {
  namespace reg = platform::registry;
  reg::Key key;
  if (reg::Key::Create(reg::kOptionsKey, &key) != 0) return false;
  DWORD flags = 0x4033035C;  // the program's defaults
  flags &= ~(OPT_CHECKUPDATES | OPT_AUTOSTART | OPT_COUNTDOWN | OPT_WEBCAM | OPT_LIVEPREVIEW | OPT_HIGHLIGHTAREA |
             OPT_PLAYSOUND | OPT_AUTOPLAY | OPT_FIRSTRECORDING | OPT_SYSTEMAUDIO | OPT_MICROPHONE);
  flags |= OPT_TRAYICON | OPT_HOTKEYS | (o.soundFlags & (OPT_SYSTEMAUDIO | OPT_MICROPHONE));
  key.SetDword("Flags", flags);
  key.SetDword("RecWidth", DWORD(o.width));
  key.SetDword("RecHeight", DWORD(o.height));
  key.SetDword("RecPosX", 0);
  key.SetDword("RecPosY", 0);
  key.SetDword("RecFPS", o.fps);
  key.SetDword("DPI", (96u << 16) | 96u);
  if (o.effects >= 0) key.SetDword("Effects", DWORD(o.effects));
  key.SetString("AutoDir", QString::fromStdString(o.folder));
  key.SetDword("RecordHK", 0x087B);  // Win+F12
  return key.Close() == 0;
}

}  // namespace bench
