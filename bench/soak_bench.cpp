// A long life in one process: runs the non-destructive actions (ping, web,
// ip, down, disk, dotnet) round after round against pelmo-lab, on the same
// event task the window uses, and prints the resident memory, the open
// descriptors and the threads after rounds 1, 10, 100 and the last. Figures
// only; the goal is that after round 10 memory grows by less than 1 MiB and
// descriptors and threads do not grow at all.
//
//   bench_soak_bench [rounds (200)]
//
// The Windows build (bench_soak_bench.exe, from the windows-cross preset)
// prints the working set, the open handles and the threads instead, and
// talks to a pelmo-lab already running on this machine (under Wine: on
// Linux), named by its state folder as a Windows path:
//
//   bench_soak_bench.exe ROUNDS Z:\path\to\lab-state
//
// The tool's log lines (copied to standard error) go to a file in the
// bench's temporary folder.
#ifdef _WIN32
// The tool's headers bring libcurl's, which need winsock2.h before windows.h.
#include <winsock2.h>
#include <windows.h>
// The measuring calls come after windows.h.
#include <psapi.h>
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include "support/lab_process.hpp"
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/app_info.hpp"
#include "app/core/button_actions.hpp"
#include "app/core/event_task.hpp"
#include "app/startup.hpp"
#include "platform/file_system.hpp"
#include "platform/process_env.hpp"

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
  void SetNote(const std::string&) override {}
  void SetRowHint(const std::string&, const std::string&) override {}
};

struct Figures {
  long memory_kib = 0;   // resident set (Linux), working set (Windows)
  long descriptors = 0;  // open descriptors (Linux), handles (Windows)
  long threads = 0;
};

#ifdef _WIN32

// The process's open handles. Wine answers GetProcessHandleCount with 0 (it
// keeps no such count); there the handle values that GetHandleInformation
// accepts are counted instead (handles are multiples of 4, the lowest free
// one is given out first; a few seconds under Wine).
long HandleCount() {
  DWORD handles = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &handles) != 0 && handles != 0)
    return static_cast<long>(handles);
  long open = 0;
  DWORD flags = 0;
  for (std::uintptr_t value = 4; value <= 4 * 65536; value += 4) {
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0) ++open;
  }
  return open;
}

Figures Measure() {
  Figures f;
  PROCESS_MEMORY_COUNTERS memory{};
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory) != 0)
    f.memory_kib = static_cast<long>(memory.WorkingSetSize / 1024);
  f.descriptors = HandleCount();
  const auto close = [](HANDLE h) { ::CloseHandle(h); };
  const std::unique_ptr<void, decltype(close)> snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0),
                                                        close);
  if (snapshot.get() == INVALID_HANDLE_VALUE) return f;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more != 0;
       more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++f.threads;
  }
  return f;
}

const char* const kMemoryName = "WS KiB";
const char* const kHandlesName = "handles";

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

// The lab runs outside this program: its state folder is the second argument.
class Lab {
 public:
  explicit Lab(fs::path state) : state_(std::move(state)) {}
  [[nodiscard]] const fs::path& state() const { return state_; }

 private:
  fs::path state_;
};

std::unique_ptr<Lab> UseLab(int argc, char** argv) {
  if (argc < 3) return nullptr;
  auto lab = std::make_unique<Lab>(pelmo::platform::PathFromUtf8(argv[2]));
  if (!fs::exists(lab->state() / "ready")) return nullptr;
  return lab;
}

// Windows' TLS matches certificate names, not addresses; the lab's CA file
// is handed over as a Windows path.
void AdjustForThisSystem(const Lab& lab, std::string& key, std::string& value) {
  const auto at = value.find("127.0.0.1");
  if (key != "PELMO_IP_WEB_ADDRESS" && at != std::string::npos) value.replace(at, 9, "localhost");
  if (key == "SSL_CERT_FILE") value = pelmo::platform::Utf8FromPath(lab.state() / "ca.pem");
}

void QuietStandardError(const fs::path& file) { (void)_wfreopen(file.c_str(), L"w", stderr); }

#else

long StatusField(const std::string& status, const std::string& key) {
  const auto at = status.find(key + ":");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + key.size() + 1, nullptr, 10);
}

Figures Measure() {
  Figures f;
  const std::string status = Slurp("/proc/self/status");
  f.memory_kib = StatusField(status, "VmRSS");
  f.threads = StatusField(status, "Threads");
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++f.descriptors;
  --f.descriptors;  // the listing's own
  return f;
}

const char* const kMemoryName = "RSS KiB";
const char* const kHandlesName = "descriptors";

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

// The build's own pelmo-lab on free ports, stopped when this ends.
class Lab {
 public:
  [[nodiscard]] bool ok() const { return lab_.ok(); }
  [[nodiscard]] fs::path state() const { return lab_.state_dir(); }

 private:
  pelmo::test::Lab lab_;
};

std::unique_ptr<Lab> UseLab(int, char**) {
  auto lab = std::make_unique<Lab>();
  if (!lab->ok()) return nullptr;
  return lab;
}

void AdjustForThisSystem(const Lab&, std::string&, std::string&) {}

void QuietStandardError(const fs::path& file) {
  const int quiet = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (quiet >= 0) {
    dup2(quiet, STDERR_FILENO);
    close(quiet);
  }
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const fs::path dir = fs::temp_directory_path() / ("pelmo-soak-bench-" + std::to_string(ProcessId()));
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "work");
  std::unique_ptr<Lab> lab = UseLab(argc, argv);
  if (!lab) {
    std::fprintf(stderr, "no pelmo-lab to run against\n");
    return 1;
  }
  // The tool's environment: the lab's addresses, a home and a working folder of its own.
  for (const char* file : {"lab-urls.json", "backend-urls.json"}) {
    const auto urls = nlohmann::json::parse(Slurp(lab->state() / file), nullptr, false);
    if (!urls.is_object()) continue;
    for (const auto& [key, value] : urls.items()) {
      if (!value.is_string()) continue;
      std::string name = key;
      std::string text = value.get<std::string>();
      AdjustForThisSystem(*lab, name, text);
      pelmo::platform::SetEnv(name, text);
    }
  }
  pelmo::platform::SetEnv("HOME", pelmo::platform::Utf8FromPath(dir / "home"));
  fs::current_path(dir / "work");
  QuietStandardError(dir / "stderr.log");

  const std::vector<std::string> actions = {"ping", "web", "ip", "down", "disk", "dotnet"};
  const std::set<int> shown = {1, 10, 100, rounds};
  std::printf("soak: %d rounds of ping,web,ip,down,disk,dotnet against pelmo-lab\n", rounds);
  std::printf("%8s %12s %12s %8s %10s\n", "round", kMemoryName, kHandlesName, "threads", "seconds");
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
      std::printf("%8d %12ld %12ld %8ld %10.1f\n", round, f.memory_kib, f.descriptors, f.threads, s);
      std::fflush(stdout);
    }
    const Figures end = Measure();
    std::printf("after round 10: %s %+ld, %s %+ld, threads %+ld\n", kMemoryName,
                end.memory_kib - at10.memory_kib, kHandlesName, end.descriptors - at10.descriptors,
                end.threads - at10.threads);
    std::printf("last label: %s\n", label.Text().c_str());
  }
  lab.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
