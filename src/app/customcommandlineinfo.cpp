/*
 * Reads the program's command-line switches into one flag word, m_nFlags. Several words can set
 * the same bit: "startup", "minimized" and "m"; "exit" and "x"; "wait" and "w"; "record" and
 * "stop". Any other parameter goes to the framework's parser.
 */
#include "app/customcommandlineinfo.h"

void CCustomCommandLineInfo::ParseParam(const QString &param, BOOL bFlag, BOOL bLast) {
  if (bFlag) {
    static const struct {
      const char *word;
      DWORD bit;
    } kSwitches[] = {
        {"nocheckver", CMDLINE_NOCHECKVER}, {"nocheckrun", CMDLINE_NOCHECKRUN}, {"startup", CMDLINE_STARTUP},
        {"minimized", CMDLINE_STARTUP},     {"m", CMDLINE_STARTUP},            {"exit", CMDLINE_EXIT},
        {"x", CMDLINE_EXIT},                {"wait", CMDLINE_WAIT},            {"w", CMDLINE_WAIT},
        {"record", CMDLINE_RECORD},         {"stop", CMDLINE_RECORD},
    };
    // The whole word must match, in any case. On the first match the bit is added and the method
    // returns, so a known switch never reaches the base parser.
    for (const auto &s : kSwitches) {
      if (param.compare(QLatin1String(s.word), Qt::CaseInsensitive) == 0) {
        m_nFlags |= s.bit;
        return;
      }
    }
  }
  // Reached by parameters that are not switches and by switches that are not in the table.
  fw::CommandLineInfo::ParseParam(param, bFlag, bLast);
}
