// How long one pass over a full outbox takes against pelmo-lab: 50 kept
// reports (the count cap) of the size an automatic check's report has, sent
// oldest first on one thread, each on a handle of its own over HTTPS. Three
// kinds of pass: all delivered, all answered 503 (kept with one more
// attempt), and a backend that does not answer (the pass ends at the first).
// Figures only.
//
//   bench_outbox_pass_bench [rounds (5)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/transfer_stop.hpp"
#include "outbox/outbox.hpp"
#include "outbox/summary.hpp"
#include "support/lab_process.hpp"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kReports = 50;
// An automatic check's report: the machine snapshot makes it a few KiB.
constexpr std::size_t kBodyBytes = 4096;

void Switch(const fs::path& state, const nlohmann::json& switches) {
  std::ofstream(state / "backend-control.json.tmp") << switches.dump();
  fs::rename(state / "backend-control.json.tmp", state / "backend-control.json");
}

void Fill(const pelmo::outbox::Outbox& box) {
  const auto now = std::chrono::floor<std::chrono::milliseconds>(pelmo::outbox::Clock::now());
  for (int i = 0; i < kReports; ++i) {
    pelmo::outbox::Report r;
    r.first_try = now - std::chrono::minutes(kReports - i);
    r.url = box.config().report_url;
    r.headers = {{"Accept-Encoding", "gzip, deflate, br"},
                 {"Accept-Language", "zh-CN"},
                 {"Content-Type", "application/x-www-form-urlencoded"},
                 {"Referer", "https://127.0.0.1:48443/"},
                 {"User-Agent", "bench"}};
    r.body = "error_info=" + std::to_string(i) + "&filler=" + std::string(kBodyBytes, 'x');
    box.Keep(r);
  }
}

struct Figures {
  std::vector<double> ms;
  void Print(const char* what, int sent) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s sends %2d  min %8.1f ms  median %8.1f ms  max %8.1f ms  (%.1f ms a send)\n", what,
                sent, ms.front(), ms[ms.size() / 2], ms.back(), ms[ms.size() / 2] / std::max(sent, 1));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char pattern[] = "/tmp/pelmo-outbox-bench-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const pelmo::test::Lab lab;
  if (!lab.ok()) {
    std::fprintf(stderr, "pelmo-lab did not start\n");
    fs::remove_all(dir);
    return 1;
  }
  const fs::path state = lab.state_dir();
  const auto urls = nlohmann::json::parse(std::ifstream(state / "backend-urls.json"));
  pelmo::outbox::Config config;
  config.folder = (dir / "outbox").string();
  config.report_url = urls.at("PELMO_API_PRODUCTION").get<std::string>() + "/clientError";
  config.ca_file = (state / "ca.pem").string();
  const pelmo::outbox::Outbox box(config);

  std::printf("one pass over %d kept reports of %zu bytes against pelmo-lab over HTTPS, %d rounds\n",
              kReports, kBodyBytes, rounds);
  const struct {
    const char* what;
    nlohmann::json switches;
  } kinds[] = {
      {"all delivered (200)", nlohmann::json::object()},
      {"503 (pass ends at the first)", {{"*", {{"status", 503}}}}},
      {"no reply (pass ends at the first)", {{"*", {{"no_reply", true}}}}},
  };
  for (const auto& kind : kinds) {
    Figures figures;
    int sent = 0;
    for (int round = 0; round < rounds; ++round) {
      fs::remove_all(config.folder);
      Fill(box);
      Switch(state, kind.switches);
      pelmo::net::TransferStop never;
      const auto start = Steady::now();
      const auto out = box.Pass(never);
      figures.ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      sent = out.delivered + out.refused + out.kept_again;
    }
    figures.Print(kind.what, sent);
  }
  fs::remove_all(dir);
  return 0;
}
