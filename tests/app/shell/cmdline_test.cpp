// The command-line switches as one flag word.
#include "app/customcommandlineinfo.h"

#include <gtest/gtest.h>

namespace {

// Parse runs the framework's parser over args with a fresh CCustomCommandLineInfo and returns the
// flag word it accumulated; when fileName is non-null it also receives the file name the parser
// recorded.
DWORD Parse(const QStringList &args, QString *fileName = nullptr) {
  fw::WinApp app;  // only for its parser; not the program's application object
  app.SetArguments(args);
  CCustomCommandLineInfo info;
  app.ParseCommandLine(info);
  if (fileName) *fileName = info.m_strFileName;
  return info.m_nFlags;
}

// Each switch is matched ignoring case after either a slash or a dash, and several switches OR
// their bits together, so {"/w", "/record", "-nocheckver"} gives CMDLINE_WAIT | CMDLINE_RECORD |
// CMDLINE_NOCHECKVER. Several spellings share one bit: -MINIMIZED, /m and -M all give
// CMDLINE_STARTUP, and /Stop gives CMDLINE_RECORD.
TEST(CommandLine, SwitchesInAnyCaseWithSlashOrDashAccumulate) {
  const struct {
    QStringList args;
    DWORD flags;
  } cases[] = {
      {{}, 0},
      {{"/nocheckver"}, CMDLINE_NOCHECKVER},
      {{"-NoCheckRun"}, CMDLINE_NOCHECKRUN},
      {{"/startup"}, CMDLINE_STARTUP},
      {{"-MINIMIZED"}, CMDLINE_STARTUP},
      {{"/m"}, CMDLINE_STARTUP},
      {{"-M"}, CMDLINE_STARTUP},
      {{"/exit"}, CMDLINE_EXIT},
      {{"-X"}, CMDLINE_EXIT},
      {{"/wait"}, CMDLINE_WAIT},
      {{"-w"}, CMDLINE_WAIT},
      {{"-record"}, CMDLINE_RECORD},
      {{"/Stop"}, CMDLINE_RECORD},
      {{"-wait", "-exit"}, CMDLINE_WAIT | CMDLINE_EXIT},
      {{"/w", "/record", "-nocheckver"}, CMDLINE_WAIT | CMDLINE_RECORD | CMDLINE_NOCHECKVER},
      {{"-nocheckrun", "-x"}, CMDLINE_NOCHECKRUN | CMDLINE_EXIT},
  };
  // The joined arguments are printed with a failure, so a failing row can be told apart from the
  // others.
  for (const auto &c : cases) EXPECT_EQ(Parse(c.args), c.flags) << c.args.join(' ').toStdString();
}

TEST(CommandLine, FileNamesUnknownSwitchesAndBareWordsHaveNoEffect) {
  // Only a whole switch word counts: prefixes or joins of known switches ("-ex", "/recording",
  // "/xm", "-waitexit"), a doubled dash, a bare slash or dash, and words with no prefix all leave
  // the flags at 0.
  const QStringList noEffect[] = {
      {"video.mp4"}, {"exit"}, {"record"}, {"/recording"}, {"-ex"}, {"--exit"}, {"/"}, {"-"}, {"/xm"}, {"-waitexit"},
  };
  for (const auto &args : noEffect) EXPECT_EQ(Parse(args), 0u) << args.join(' ').toStdString();
  QString file;
  // A file name between switches does not stop the parser, so the -x after it is still counted.
  EXPECT_EQ(Parse({"/m", "movie.mp4", "-x"}, &file), CMDLINE_STARTUP | CMDLINE_EXIT);
  EXPECT_EQ(file, "movie.mp4");  // recorded by the framework's parser, never opened
}

}  // namespace
