// Prints the time from process start to the main window shown, and the
// resident memory then, side by side with a bare Qt window of the same size.
//
//   bench_startup_window [runs]      (needs a display, or QT_QPA_PLATFORM=offscreen)
//
// Each figure is the median of `runs` fresh processes (default 7).
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/gui/main_window.hpp"
#include "app/startup.hpp"

namespace {

// Milliseconds since this process started (from /proc/self/stat).
double SinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  for (int i = 0; i < 22 && stat >> field; ++i) {
  }
  double start_s = std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::ifstream uptime("/proc/uptime");
  double up_s = 0;
  uptime >> up_s;
  return (up_s - start_s) * 1000.0;
}

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

void Report(QWidget& window) {
  window.show();
  while (!window.isVisible()) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  std::printf("%.1f %ld\n", SinceProcessStart(), RssKiB());
  std::fflush(stdout);
}

int Child(const std::string& mode, int argc, char** argv) {
  if (mode == "tool") {
    auto state = pelmo::app::StartUp();
    if (!state) return 1;
    QApplication app(argc, argv);
    pelmo::app::gui::ApplyTheme();
    pelmo::app::gui::MainWindow window(state->services);
    Report(window);
    std::_Exit(0);
  }
  QApplication app(argc, argv);
  QWidget window;
  window.resize(800, 500);
  Report(window);
  std::_Exit(0);
}

struct Figures {
  double ms;
  long kib;
};

Figures Median(const std::string& self, const std::string& mode, int runs) {
  std::vector<double> ms;
  std::vector<long> kib;
  for (int i = 0; i < runs; ++i) {
    std::string cmd = "'" + self + "' --child " + mode + " 2>/dev/null | tail -n 1";
    FILE* p = ::popen(cmd.c_str(), "r");
    double m = 0;
    long k = 0;
    if (p != nullptr && std::fscanf(p, "%lf %ld", &m, &k) == 2) {
      ms.push_back(m);
      kib.push_back(k);
    }
    if (p != nullptr) ::pclose(p);
  }
  if (ms.empty()) return {0, 0};
  std::sort(ms.begin(), ms.end());
  std::sort(kib.begin(), kib.end());
  return {ms[ms.size() / 2], kib[kib.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") return Child(argv[2], argc, argv);
  int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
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

  Figures tool = Median(self, "tool", runs);
  Figures bare = Median(self, "minimal", runs);
  std::printf("%-22s %14s %12s\n", "", "to window (ms)", "RSS (MiB)");
  std::printf("%-22s %14.1f %12.1f\n", "pelmo-netcheck window", tool.ms, static_cast<double>(tool.kib) / 1024.0);
  std::printf("%-22s %14.1f %12.1f\n", "bare Qt window", bare.ms, static_cast<double>(bare.kib) / 1024.0);
  std::printf("(median of %d runs each; /proc clock ticks limit resolution to %ld ms)\n", runs,
              1000 / ::sysconf(_SC_CLK_TCK));
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
