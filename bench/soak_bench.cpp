// A long life in one process: runs the non-destructive actions (ping, web,
// ip, down, disk, dotnet) round after round against pelmo-lab, on the same
// event task the window uses, and prints the resident memory, the open
// descriptors and the threads after rounds 1, 10, 100 and the last. Figures
// only; the goal is that after round 10 memory grows by less than 1 MiB and
// descriptors and threads do not grow at all.
//
//   bench_soak_bench [rounds (200)] [path/to/pelmo-lab]
//
// The tool's log lines (copied to standard error) go to a file in the
// bench's temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_info.hpp"
#include "app/core/button_actions.hpp"
#include "app/core/event_task.hpp"
#include "app/startup.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A label that keeps only its last text.
class QuietLabel final : public pelmo::app::OutputLabel {
 public:
  void SetText(const std::string& text) override { text_ = text; }
  void Refresh() override {}
  [[nodiscard]] std::string Text() const override { return text_; }

 private:
  std::string text_;
};

class NoView final : public pelmo::app::ResultView {
 public:
  [[nodiscard]] std::size_t ObjectCount() const override { return 0; }
  void RemoveAll() override {}
  void AddCard(const pelmo::app::ResultCard&) override {}
  void Refresh() override {}
};

struct Figures {
  long rss_kib = 0;
  long descriptors = 0;
  long threads = 0;
};

long StatusField(const std::string& status, const std::string& key) {
  const auto at = status.find(key + ":");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + key.size() + 1, nullptr, 10);
}

Figures Measure() {
  Figures f;
  const std::string status = Slurp("/proc/self/status");
  f.rss_kib = StatusField(status, "VmRSS");
  f.threads = StatusField(status, "Threads");
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++f.descriptors;
  --f.descriptors;  // the listing's own
  return f;
}

pid_t StartLab(const std::string& lab_bin, const fs::path& state) {
  std::vector<std::string> args = {
      lab_bin, "--state-dir", state.string(), "--content-port", "0", "--reference-port", "0", "--ipweb-port",
      "0"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PELMO_", 0) != 0 || entry.rfind("PELMO_SIGNING_KEY=", 0) == 0) env.push_back(entry);
  }
  for (const char* name :
       {"PELMO_API_TEST", "PELMO_API_STAGING", "PELMO_FONTLIB_API_TEST", "PELMO_FONTLIB_API_STAGING"}) {
    env.push_back(std::string(name) + "=http://127.0.0.1:0");
  }
  for (const char* name : {"PELMO_API_PRODUCTION", "PELMO_FONTLIB_API_PRODUCTION"}) {
    env.push_back(std::string(name) + "=https://127.0.0.1:0");
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t lab = -1;
  if (posix_spawn(&lab, lab_bin.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  for (int i = 0; i < 1000 && !fs::exists(state / "ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(state / "ready") ? lab : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  std::string lab_bin = argc > 2 ? argv[2] : "";
  if (lab_bin.empty())
    lab_bin = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lab" / "pelmo-lab").string();
  const fs::path dir = fs::temp_directory_path() / ("pelmo-soak-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "work");
  const pid_t lab = StartLab(lab_bin, dir / "lab");
  if (lab < 0) {
    std::fprintf(stderr, "cannot start %s\n", lab_bin.c_str());
    return 1;
  }
  // The tool's environment: the lab's addresses, a home and a working folder of its own.
  for (const char* file : {"lab-urls.json", "backend-urls.json"}) {
    const auto urls = nlohmann::json::parse(Slurp(dir / "lab" / file), nullptr, false);
    if (!urls.is_object()) continue;
    for (const auto& [key, value] : urls.items()) {
      if (value.is_string()) setenv(key.c_str(), value.get<std::string>().c_str(), 1);
    }
  }
  setenv("HOME", (dir / "home").c_str(), 1);
  fs::current_path(dir / "work");
  const int quiet = open((dir / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (quiet >= 0) {
    dup2(quiet, STDERR_FILENO);
    close(quiet);
  }

  const std::vector<std::string> actions = {"ping", "web", "ip", "down", "disk", "dotnet"};
  const std::set<int> shown = {1, 10, 100, rounds};
  std::printf("soak: %d rounds of ping,web,ip,down,disk,dotnet against pelmo-lab\n", rounds);
  std::printf("%8s %12s %12s %8s %10s\n", "round", "RSS KiB", "descriptors", "threads", "seconds");
  Figures at10;
  {
    auto state = pelmo::app::StartUp();
    if (!state) {
      std::fprintf(stdout, "start-up failed\n");
      return 1;
    }
    QuietLabel label;
    NoView view;
    pelmo::app::ColorText color;
    pelmo::app::AppInfo info{{}, &label, &color, &view, &state->services};
    pelmo::app::EventTask task(state->services.log != nullptr ? &state->services.log->Error : nullptr);
    const auto started = std::chrono::steady_clock::now();
    for (int round = 1; round <= rounds; ++round) {
      for (const auto& name : actions) {
        auto button = pelmo::app::FindButton(name);
        task.Post([button, &info] { button->action(info); });
      }
      task.WaitIdle();
      if (shown.count(round) == 0) continue;
      const Figures f = Measure();
      if (round == 10) at10 = f;
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::printf("%8d %12ld %12ld %8ld %10.1f\n", round, f.rss_kib, f.descriptors, f.threads, s);
      std::fflush(stdout);
    }
    const Figures end = Measure();
    std::printf("after round 10: RSS %+ld KiB, descriptors %+ld, threads %+ld\n", end.rss_kib - at10.rss_kib,
                end.descriptors - at10.descriptors, end.threads - at10.threads);
    std::printf("last label: %s\n", label.Text().c_str());
  }
  kill(lab, SIGTERM);
  int status = 0;
  waitpid(lab, &status, 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
