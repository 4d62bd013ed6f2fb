// Cold start of the real program, from the moment it is started to its
// start-up report saying "ready", and its peak memory until then, side by
// side with a bare Qt window of the same size holding a Kazakh and a tote
// label, launched in turn in the same run. Both draw on an X server of the
// benchmark's own (Xvfb), as a desktop start does: the offscreen platform
// skips the window system and its fonts. Each launch gets fresh application
// folders, so every start is a first start: the store, the box and the
// database are made on the way. Goals: at most 1.5 times the labelled
// window's time (vs_bare), under 120 MiB (peak_MiB).
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Launch {
  double ms = 0;
  double peakMiB = 0;
  std::optional<std::string> error;
};

// Starts `program` with fresh folders, waits for its report (at most 60 s),
// stops it and reads its peak resident memory.
Launch launch(const char* program, const std::string& display) {
  Launch result;
  QTemporaryDir root;
  const QString report = root.filePath(QStringLiteral("report.json"));
  // The folders and the program's own variables are this launch's.
  const auto replaced = [](const std::string& entry) {
    for (const char* name :
         {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "MARALEN_", "DISPLAY=", "QT_QPA_PLATFORM="})
      if (entry.rfind(name, 0) == 0) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!replaced(*e)) env.push_back(*e);
  env.push_back("HOME=" + root.filePath(QStringLiteral("home")).toStdString());
  env.push_back("MARALEN_STARTUP_SMOKE_REPORT=" + report.toStdString());
  env.push_back("DISPLAY=" + display);
  env.push_back("QT_QPA_PLATFORM=xcb");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path(program);
  char* argv[] = {path.data(), nullptr};

  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) {
    result.error = std::string("cannot start ") + program;
    return result;
  }
  bool ready = false;
  while (clock.elapsed() < 60'000) {
    QFile file(report);
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray text = file.readAll();
      result.ms = double(clock.nsecsElapsed()) / 1e6;
      if (!text.contains("\"status\":\"ready\"")) result.error = "the report did not say ready: " + text.toStdString();
      ready = true;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result.error = std::string(program) + " ended before its report";
      return result;
    }
    QThread::usleep(500);
  }
  if (!ready) result.error = std::string(program) + " wrote no report within 60 s";
  kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.peakMiB = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return result;
}

// An X server of the benchmark's own on a free display, started before the
// launches and stopped after them.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int pipe[2];
    if (::pipe(pipe) != 0) {
      error_ = "cannot make a pipe for Xvfb";
      return;
    }
    // Xvfb writes the display it took to the descriptor it is given.
    std::string descriptor = std::to_string(pipe[1]);
    std::string program = "/usr/bin/Xvfb";
    std::string displayfd = "-displayfd", screen = "-screen", number = "0", size = "1280x800x24", noTcp = "-nolisten",
                tcp = "tcp";
    char* argv[] = {program.data(), displayfd.data(), descriptor.data(), screen.data(), number.data(),
                    size.data(),    noTcp.data(),     tcp.data(),        nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      pid_ = 0;
      error_ = "cannot start /usr/bin/Xvfb: install the xvfb package";
    }
    ::close(pipe[1]);
    std::string digits;
    char c = 0;
    while (pid_ && ::read(pipe[0], &c, 1) == 1 && c != '\n') digits += c;
    ::close(pipe[0]);
    if (pid_ && digits.empty()) error_ = "Xvfb named no display";
    display_ = ":" + digits;
  }
  ~VirtualDisplay() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::optional<std::string>& error() const { return error_; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
  std::optional<std::string> error_;
};

void BM_ColdStartToReadyReport(benchmark::State& state) {
  const VirtualDisplay display;
  if (display.error()) {
    state.SkipWithError(display.error()->c_str());
    return;
  }
  double bareMs = 0, appMs = 0, barePeak = 0, appPeak = 0;
  int runs = 0;
  for (auto _ : state) {
    // Alternating, so both see the same machine at the same moment.
    const Launch bare = launch(MARALEN_BARE_WINDOW_PROGRAM, display.display());
    const Launch app = launch(MARALEN_PROGRAM, display.display());
    if (bare.error || app.error) {
      state.SkipWithError((bare.error ? *bare.error : *app.error).c_str());
      return;
    }
    state.SetIterationTime(app.ms / 1000.0);
    bareMs += bare.ms;
    appMs += app.ms;
    barePeak = std::max(barePeak, bare.peakMiB);
    appPeak = std::max(appPeak, app.peakMiB);
    ++runs;
  }
  if (runs == 0) return;
  state.counters["bare_window_ms"] = bareMs / runs;
  state.counters["maralen_ms"] = appMs / runs;
  state.counters["vs_bare"] = appMs / bareMs;
  state.counters["peak_MiB"] = appPeak;
  state.counters["bare_peak_MiB"] = barePeak;
}
BENCHMARK(BM_ColdStartToReadyReport)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
