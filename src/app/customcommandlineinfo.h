#pragma once
// The program's command line: switches ("/" or "-" followed by a word, any case) collected into
// one flag word that a second instance hands to the running one. Other parameters (file names,
// unknown switches) go to the framework's parser and have no effect.
#include "platform/framework/winapp.h"
#include "platform/framework/winmsg.h"

constexpr DWORD CMDLINE_NOCHECKVER = 0x80;     // skip the display test
constexpr DWORD CMDLINE_NOCHECKRUN = 0x100;    // do not look for a running instance
constexpr DWORD CMDLINE_STARTUP = 0x200;       // start hidden ("startup", "minimized", "m")
constexpr DWORD CMDLINE_EXIT = 0x800;          // the running instance closes; this one ends
constexpr DWORD CMDLINE_WAIT = 0x2000;         // hand over synchronously (at most 5000 ms)
constexpr DWORD CMDLINE_RECORD = 0x100000;     // the running instance records or stops

// The hand-over message: wParam = the whole flag word, lParam = 0.
constexpr UINT WM_REMOTE_COMMAND = fw::WM_APP + 0x582;
constexpr int kHandOverTimeoutMs = 5000;

class CCustomCommandLineInfo : public fw::CommandLineInfo {
 public:
  ~CCustomCommandLineInfo() override = default;
  void ParseParam(const QString &param, BOOL bFlag, BOOL bLast) override;
  DWORD m_nFlags = 0;
};
