// What a recording costs the whole program: Vorlix is started with its main window shown (live
// preview, auto play and countdown off; see benchoptions.h), left to settle, and told to record
// by a second instance ("vorlix -record") as a user's launcher would; SECONDS later a second
// "-record" stops it. The CPU and page faults of the Vorlix process are read from /proc over the
// recording (from the first "-record" to the second) and over its steady state (3 s to 9 s after
// the first frame).
//
//   build/bench/program_bench --vorlix build/vorlix [--seconds 10] [--size 1920x1080] [--fps 30]
//                             [--effects BITS] [--sound system|both|none] [--out DIR] [--warm-mb N]
// (--size: the record rectangle at the screen's top-left corner; --effects: EFFECT_ bits, the
// program's defaults when left out; --sound: system sound only by default; --warm-mb: N MiB of
// free memory made present and freed right before the first "-record", as bench/ffmpeg_side.sh's
// warm_memory does before ffmpeg, so that neither side pays alone for the host backing memory
// that lay free.)
// Needs DISPLAY with a window manager, PulseAudio, and a private HOME/XDG_CONFIG_HOME (the
// options are written there); bench/program_vs_ffmpeg.sh sets all of that up.
// Prints "key value" lines: cpu_seconds, user_seconds, sys_seconds, minor_faults (over the
// recording), steady_faults_per_s, steady_cpu_per_s, frames_written, frames_skipped,
// frames_repeated (from the program's log), file. Exit status 1 when no recording was made.
#include "benchoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct ProcStat {
  long long minorFaults = 0, userTicks = 0, sysTicks = 0;
};

// Fields 10 (minflt), 14 (utime) and 15 (stime) of /proc/<pid>/stat; the name in field 2 may hold
// spaces, so counting starts after its closing parenthesis.
ProcStat ReadStat(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ProcStat s;
  const auto close = all.rfind(')');
  if (close == std::string::npos) return s;
  std::istringstream fields(all.substr(close + 2));
  std::string f;
  for (int i = 3; fields >> f; ++i) {
    if (i == 10) s.minorFaults = std::atoll(f.c_str());
    if (i == 14) s.userTicks = std::atoll(f.c_str());
    if (i == 15) {
      s.sysTicks = std::atoll(f.c_str());
      break;
    }
  }
  return s;
}

using Clock = std::chrono::steady_clock;

// bench/warm_memory.py (beside this source) for `mib` MiB: the same warming as the ffmpeg side's.
void WarmMemory(size_t mib) {
  if (!mib) return;
  QProcess::execute(QStringLiteral("python3"),
                    {QStringLiteral(VORLIX_BENCH_DIR "/warm_memory.py"), QString::number(qulonglong(mib))});
}

void SleepUntil(Clock::time_point t) { std::this_thread::sleep_until(t); }

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  std::string vorlix, outDir = QDir::tempPath().toStdString() + "/program-bench", sound = "system";
  double seconds = 10;
  size_t warmMib = 0;
  bench::ProgramOptions options;
  options.width = 1920;
  options.height = 1080;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--vorlix") vorlix = v;
    else if (a == "--seconds") seconds = std::atof(v.c_str());
    else if (a == "--sound") sound = v;
    else if (a == "--out") outDir = v;
    else if (a == "--fps") options.fps = DWORD(std::atoi(v.c_str()));
    else if (a == "--effects") options.effects = std::strtol(v.c_str(), nullptr, 0);
    else if (a == "--warm-mb") warmMib = size_t(std::atoll(v.c_str()));
    else if (a == "--size") std::sscanf(v.c_str(), "%dx%d", &options.width, &options.height);
  }
  if (vorlix.empty() || seconds < 10) {
    std::fprintf(stderr, "usage: program_bench --vorlix PATH [--seconds S >= 10] [--size WxH] [--fps N] "
                         "[--effects BITS] [--sound system|both|none] [--out DIR] [--warm-mb N]\n");
    return 2;
  }
  options.soundFlags = sound == "none" ? 0 : sound == "both" ? OPT_SYSTEMAUDIO | OPT_MICROPHONE : OPT_SYSTEMAUDIO;
  QDir(QString::fromStdString(outDir)).removeRecursively();
  QDir().mkpath(QString::fromStdString(outDir));
  options.folder = outDir;
  if (!bench::WriteProgramOptions(options)) return 1;

  const QString log = QString::fromStdString(outDir + "/vorlix.log");
  QProcess prog;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vorlix.recorder.info=true"));
  prog.setProcessEnvironment(env);
  prog.setStandardErrorFile(log);
  prog.start(QString::fromStdString(vorlix), {});
  if (!prog.waitForStarted(10000)) return 1;
  const qint64 pid = prog.processId();
  // Settled: the program has its window, its hotkeys and its device lists.
  std::this_thread::sleep_for(std::chrono::seconds(3));

  const long hz = sysconf(_SC_CLK_TCK);
  WarmMemory(warmMib);
  const ProcStat atStart = ReadStat(pid);
  QProcess::execute(QString::fromStdString(vorlix), {QStringLiteral("-record")});
  // The second instance has handed the command over when it ends; the first frame comes after
  // the program's 500 ms start timer.
  const auto firstFrame = Clock::now() + std::chrono::milliseconds(500);
  SleepUntil(firstFrame + std::chrono::seconds(3));
  const ProcStat steadyFrom = ReadStat(pid);
  SleepUntil(firstFrame + std::chrono::seconds(9));
  const ProcStat steadyTo = ReadStat(pid);
  SleepUntil(firstFrame + std::chrono::milliseconds((long long)(seconds * 1000)));
  const ProcStat atStop = ReadStat(pid);
  QProcess::execute(QString::fromStdString(vorlix), {QStringLiteral("-record")});

  // The program logs the recording's counts once its file is finished.
  QString text;
  QRegularExpressionMatch m;
  const QRegularExpression ended(
      QStringLiteral("recording ended: (\\d+) frames written, (\\d+) grid frames skipped, (\\d+) repeated"));
  for (const auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
    QFile f(log);
    if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
    if ((m = ended.match(text)).hasMatch()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  QProcess::execute(QString::fromStdString(vorlix), {QStringLiteral("-exit")});
  if (!prog.waitForFinished(20000)) prog.kill();
  const QStringList files = QDir(QString::fromStdString(outDir)).entryList({QStringLiteral("*.mp4")}, QDir::Files);
  if (!m.hasMatch() || files.isEmpty()) {
    std::fprintf(stderr, "program_bench: no finished recording (log %s)\n", qPrintable(log));
    return 1;
  }
  const auto ticks = [hz](long long t) { return double(t) / double(hz); };
  const long long user = atStop.userTicks - atStart.userTicks, sys = atStop.sysTicks - atStart.sysTicks;
  std::printf("cpu_seconds %.2f\n", ticks(user + sys));
  std::printf("user_seconds %.2f\n", ticks(user));
  std::printf("sys_seconds %.2f\n", ticks(sys));
  std::printf("minor_faults %lld\n", atStop.minorFaults - atStart.minorFaults);
  std::printf("steady_faults_per_s %lld\n", (steadyTo.minorFaults - steadyFrom.minorFaults) / 6);
  std::printf("steady_cpu_per_s %.2f\n",
              ticks(steadyTo.userTicks + steadyTo.sysTicks - steadyFrom.userTicks - steadyFrom.sysTicks) / 6);
  std::printf("frames_written %s\n", qPrintable(m.captured(1)));
  std::printf("frames_skipped %s\n", qPrintable(m.captured(2)));
  std::printf("frames_repeated %s\n", qPrintable(m.captured(3)));
  std::printf("file %s/%s\n", outDir.c_str(), qPrintable(files.first()));
  return 0;
}
