// Prints the throughput of the installer download from pelmo-lab (256 MiB by
// default) next to `curl -o` of the same URL, and the peak resident memory of
// this process, which runs the tool's download code with its progress meter
// attached (as the window and a terminal run have it). Figures only.
//
//   bench_download_bench [MiB] [path/to/pelmo-lab]
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/checks/progress_meter.hpp"
#include "net/download.hpp"
#include "net/targets.hpp"

// Runs a pelmo-lab child process, waits for its ready file and reads the content address and CA
// file from the JSON it writes. The same installer is then fetched twice in sequence, first by
// DownloadClient inside this process and then by curl through a shell. Received byte counts travel
// from the client through a ProgressMeter to CountingProgress, whose totals are printed last. The
// lab and the temporary folder stay until both transfers are timed and printed.
extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of "KEY": "value" in the lab's small JSON file.
std::string JsonText(const std::string& json, const std::string& key) {
  // The quotes are part of the search, so a longer key that merely contains this one does not
  // match. In "SSL_CERT_FILE": "/a/ca.pem" the colon is found first, then the two quotes around
  // /a/ca.pem. A missing key gives an empty string.
  const auto at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return {};
  const auto open = json.find('"', json.find(':', at) + 1);
  const auto close = json.find('"', open + 1);
  return json.substr(open + 1, close - open - 1);
}

// Counts what a progress handle would be told.
struct CountingProgress : pelmo::app::DownloadProgress {
  int updates = 0;
  // Overwritten by each update, so it ends as the latest byte count and not a sum.
  std::uint64_t last = 0;
  void Begin(std::int64_t) override {}
  void Update(std::uint64_t received, double) override {
    ++updates;
    last = received;
  }
  void End() override {}
};

// ru_maxrss is a high-water mark in KiB on Linux and never falls, so two readings differ only by
// what rose above the earlier peak.
long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long long mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  // 256 MiB becomes 268435456, the byte count handed to --installer-size.
  const unsigned long long size = mib * 1024 * 1024;
  std::string lab_bin = argc > 2 ? argv[2] : "";
  // Without a second argument the lab is looked for in the sibling folder:
  // build/bench/bench_download_bench leads to build/lab/pelmo-lab.
  if (lab_bin.empty())
    lab_bin = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lab" / "pelmo-lab").string();
  const fs::path dir = fs::temp_directory_path() / ("pelmo-download-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  std::vector<std::string> args = {lab_bin,
                                   "--state-dir",
                                   (dir / "lab").string(),
                                   "--content-port",
                                   "0",
                                   "--reference-port",
                                   "0",
                                   "--ipweb-port",
                                   "0",
                                   "--installer-size",
                                   std::to_string(size)};
  std::vector<char*> argvv;
  // argvv points into the strings of args, so args must stay unchanged until the spawn. The null
  // pointer added next ends the list.
  for (auto& a : args) argvv.push_back(a.data());
  argvv.push_back(nullptr);
  pid_t lab = -1;
  if (posix_spawn(&lab, lab_bin.c_str(), nullptr, nullptr, argvv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", lab_bin.c_str());
    return 1;
  }
  // At most 500 waits of 10 ms, about 5 s.
  for (int i = 0; i < 500 && !fs::exists(dir / "lab" / "ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string urls = Slurp(dir / "lab" / "lab-urls.json");
  const std::string content = JsonText(urls, "PELMO_CONTENT_HOST");
  const std::string ca = JsonText(urls, "SSL_CERT_FILE");
  pelmo::Settings settings;
  settings.ContentHost = content;
  const std::string url = pelmo::net::InstallerUrl(settings);

  using Clock = std::chrono::steady_clock;
  const long rss_before = PeakRssKiB();
  pelmo::net::DownloadClient client;
  client.ca_file = ca;
  CountingProgress progress;
  const auto t0 = Clock::now();
  // Starts as an error so that it can be declared outside the block that limits the meter's life.
  pelmo::Result<std::string> saved = pelmo::Error{"not run"};
  {
    // The meter ends with this block, before the clock is read, so its shutdown counts in the
    // tool's time. progress is declared earlier and outlives it.
    pelmo::app::ProgressMeter meter(&progress);
    saved = client.Download(url, (dir / "tool").string(), pelmo::net::kInstallerFileName,
                            [&meter](std::uint64_t bytes, std::int64_t total) { meter.Seen(bytes, total); });
  }
  const double tool_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const long rss_after = PeakRssKiB();

  const std::string command =
      "curl -sS --cacert '" + ca + "' -o '" + (dir / "curl.bin").string() + "' '" + url + "'";
  const auto t1 = Clock::now();
  const int rc = std::system(command.c_str());
  const double curl_s = std::chrono::duration<double>(Clock::now() - t1).count();

  // Both rates use the requested size, not the bytes received, so read them together with the
  // result printed on the same line.
  const double tool_rate = static_cast<double>(mib) / tool_s;
  const double curl_rate = static_cast<double>(mib) / curl_s;
  std::printf("installer            %llu MiB from %s\n", mib, url.c_str());
  std::printf("tool download        %.3f s  %.1f MiB/s  (%s)\n", tool_s, tool_rate,
              saved ? "saved" : saved.error().text.c_str());
  std::printf("curl -o              %.3f s  %.1f MiB/s  (exit status %d)\n", curl_s, curl_rate, rc);
  std::printf("throughput ratio     %.2f (tool / curl)\n", tool_rate / curl_rate);
  std::printf("progress updates     %d (last at %llu bytes)\n", progress.updates,
              static_cast<unsigned long long>(progress.last));
  std::printf("peak RSS             %ld KiB before, %ld KiB after the download\n", rss_before, rss_after);

  kill(lab, SIGTERM);
  int status = 0;
  // The lab is reaped before its state folder is deleted, so it no longer writes there.
  waitpid(lab, &status, 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
