// Prints the time from process start to the main window's first paint, and
// the resident memory then, side by side with a bare Qt window of the same
// size (the size the tool's window opens at, which its layout makes larger
// than the 800 x 500 it asks for). Times are CLOCK_MONOTONIC readings, so they are exact to well under
// a millisecond:
//   launch to paint  from just before the parent spawns the child (program
//                    loading and dynamic linking included) to the window's
//                    first paint event;
//   main to paint    from the first line of the child's main to that paint.
// For the tool the second figure is also split into its steps: start-up
// (configuration, logs, font choice, facilities), QApplication, theme, window
// construction, and show to first paint.
//
//   bench_startup_window [runs]      (needs a display, or QT_QPA_PLATFORM=offscreen)
//
// A third row, the bare window with one label, shows what any window that
// draws text pays for the font system's first use (fontconfig, FreeType).
//
// Each figure is the median of `runs` fresh processes (default 15), the
// kinds taking turns so that a change in machine load touches all alike.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include "app/gui/main_window.hpp"
#include "app/startup.hpp"

extern char** environ;

namespace {

long long NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Notes the time of the watched widget's first paint event.
class FirstPaint : public QObject {
 public:
  long long at = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (at == 0 && event->type() == QEvent::Paint) at = NowNs();
    return QObject::eventFilter(watched, event);
  }
};

// Shows `window`, runs the event loop until its first paint and prints
// "main_ns paint_ns rss_kib width height step_ns..." on one line.
void Report(QWidget& window, long long main_ns, const std::vector<long long>& marks) {
  FirstPaint paint;
  window.installEventFilter(&paint);
  const long long shown = NowNs();
  window.show();
  const long long give_up = shown + 10'000'000'000LL;
  while (paint.at == 0 && NowNs() < give_up)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  std::printf("%lld %lld %ld %d %d", main_ns, paint.at, RssKiB(), window.width(), window.height());
  long long prev = main_ns;
  for (long long m : marks) {
    std::printf(" %lld", m - prev);
    prev = m;
  }
  if (!marks.empty()) std::printf(" %lld", paint.at - shown);
  std::printf("\n");
  std::fflush(stdout);
}

int Child(const std::string& mode, const std::string& size, int argc, char** argv, long long main_ns) {
  if (mode == "tool") {
    std::vector<long long> marks;
    auto state = pelmo::app::StartUp();
    if (!state) return 1;
    marks.push_back(NowNs());
    QApplication app(argc, argv);
    marks.push_back(NowNs());
    pelmo::app::gui::ApplyTheme();
    marks.push_back(NowNs());
    pelmo::app::gui::MainWindow window(state->services);
    marks.push_back(NowNs());
    Report(window, main_ns, marks);
    std::_Exit(0);
  }
  QApplication app(argc, argv);
  QWidget window;
  int width = 800;
  int height = 500;
  (void)std::sscanf(size.c_str(), "%dx%d", &width, &height);
  window.resize(width, height);
  if (mode == "text") {
    // The same bare window with one line of text: the least a window that
    // shows words pays for the font system's first use.
    auto* label = new QLabel(QStringLiteral("please click autRun action check"), &window);  // NOLINT
    label->move(300, 240);
  }
  Report(window, main_ns, {});
  std::_Exit(0);
}

constexpr std::size_t kSteps = 5;  // start-up, QApplication, theme, window, show to paint
constexpr std::array<const char*, kSteps> kStepNames = {
    "start-up (logs, config, fonts)", "QApplication", "theme", "window construction", "show to first paint"};

struct Run {
  int width = 0;
  int height = 0;
  double launch_ms = 0;
  double main_ms = 0;
  long kib = 0;
  std::array<double, kSteps> steps{};
};

// One fresh child process; false when it printed nothing usable. `size` is
// "WxH" for the yardstick windows.
bool Once(const std::string& self, const std::string& mode, const std::string& size, Run& run) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string a0 = self, a1 = "--child", a2 = mode, a3 = size;
  char* args[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = -1;
  const long long spawned = NowNs();
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Start-up may print lines of its own first; the figures are the last line.
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out = out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
  long long main_ns = 0, paint_ns = 0;
  std::array<long long, kSteps> steps{};
  const int got =
      std::sscanf(out.c_str(), "%lld %lld %ld %d %d %lld %lld %lld %lld %lld", &main_ns, &paint_ns, &run.kib,
                  &run.width, &run.height, &steps[0], &steps[1], &steps[2], &steps[3], &steps[4]);
  if (got < 5 || paint_ns == 0) return false;
  run.launch_ms = static_cast<double>(paint_ns - spawned) / 1e6;
  run.main_ms = static_cast<double>(paint_ns - main_ns) / 1e6;
  for (std::size_t i = 0; i < kSteps; ++i) run.steps[i] = static_cast<double>(steps[i]) / 1e6;
  return true;
}

template <class T>
T Median(std::vector<T> v) {
  if (v.empty()) return T{};
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double launch_ms, main_ms, mib;
  std::array<double, kSteps> steps;
  int runs;
};

Figures Summarise(const std::vector<Run>& runs) {
  Figures f{};
  f.runs = static_cast<int>(runs.size());
  auto pick = [&](auto field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(field(r));
    return Median(v);
  };
  f.launch_ms = pick([](const Run& r) { return r.launch_ms; });
  f.main_ms = pick([](const Run& r) { return r.main_ms; });
  f.mib = pick([](const Run& r) { return static_cast<double>(r.kib) / 1024.0; });
  for (std::size_t i = 0; i < kSteps; ++i) f.steps[i] = pick([i](const Run& r) { return r.steps[i]; });
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const long long main_ns = NowNs();
  if (argc >= 4 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3], argc, argv, main_ns);
  int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 15;
  // The tool's start-up writes its configuration and logs: keep them in a
  // scratch folder.
  char dir_template[] = "/tmp/pelmo-bench-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr || ::chdir(dir) != 0) return 1;
  ::setenv("HOME", dir, 1);
  std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
  char path[4096];
  ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
  if (n <= 0) return 1;
  self.assign(path, static_cast<std::size_t>(n));

  // One warm-up of each, not counted (first-run file caches). The tool's
  // gives the size of the yardstick windows.
  Run scratch;
  if (!Once(self, "tool", "", scratch)) return 1;
  const std::string size = std::to_string(scratch.width) + "x" + std::to_string(scratch.height);
  (void)Once(self, "minimal", size, scratch);
  (void)Once(self, "text", size, scratch);
  std::vector<Run> tool_runs, bare_runs, text_runs;
  for (int i = 0; i < runs; ++i) {
    Run r;
    if (Once(self, "tool", "", r)) tool_runs.push_back(r);
    if (Once(self, "minimal", size, r)) bare_runs.push_back(r);
    if (Once(self, "text", size, r)) text_runs.push_back(r);
  }
  const Figures tool = Summarise(tool_runs);
  const Figures bare = Summarise(bare_runs);
  const Figures text = Summarise(text_runs);
  std::printf("%-24s %16s %15s %10s\n", "", "launch to paint", "main to paint", "RSS (MiB)");
  std::printf("%-24s %13.1f ms %12.1f ms %10.1f\n", "pelmo-netcheck window", tool.launch_ms, tool.main_ms,
              tool.mib);
  std::printf("%-24s %13.1f ms %12.1f ms %10.1f\n", "bare Qt window", bare.launch_ms, bare.main_ms, bare.mib);
  std::printf("%-24s %13.1f ms %12.1f ms %10.1f\n", "bare window + one label", text.launch_ms, text.main_ms,
              text.mib);
  if (bare.launch_ms > 0 && bare.main_ms > 0) {
    std::printf("%-24s %15.2fx %14.2fx %9.2fx\n", "ratio (tool / bare)", tool.launch_ms / bare.launch_ms,
                tool.main_ms / bare.main_ms, tool.mib / bare.mib);
  }
  if (text.launch_ms > 0 && text.main_ms > 0) {
    std::printf("%-24s %15.2fx %14.2fx %9.2fx\n", "ratio (tool / + label)", tool.launch_ms / text.launch_ms,
                tool.main_ms / text.main_ms, tool.mib / text.mib);
  }
  std::printf("tool, main to paint by step (medians):\n");
  for (std::size_t i = 0; i < kSteps; ++i) std::printf("  %-32s %8.2f ms\n", kStepNames[i], tool.steps[i]);
  std::printf(
      "(median of %d tool, %d bare and %d label runs, taking turns; windows of %s; CLOCK_MONOTONIC)\n",
      tool.runs, bare.runs, text.runs, size.c_str());
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
