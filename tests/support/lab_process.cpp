/*
 * Starts pelmo-lab as a child process, waits for its ready file and then reads the addresses it
 * chose from files in the state folder. Later exchange also goes through that folder: ToolEnv and
 * ProxyRequests read its files afresh on each call, and Switch writes one. A failed start leaves
 * ok() false, so check it before using the addresses.
 */
#include "support/lab_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace pelmo::test {

namespace fs = std::filesystem;

Lab::Lab(unsigned long long installer_size, const std::vector<std::string>& extra_args) {
  const std::string dir = dir_.str();
  const std::string size = std::to_string(installer_size);
  std::vector<std::string> args = {
      PELMO_LAB_BIN, "--state-dir",  dir, "--content-port",   "0", "--reference-port", "0", "--ipweb-port",
      "0",           "--proxy-port", "0", "--installer-size", size};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // The backend stand-in also gets free ports, so labs of parallel tests
  // never clash.
  std::vector<std::string> env;
  // rfind at position 0 is a prefix test: inherited PELMO_ settings are dropped so they cannot
  // steer the lab, except the signing key.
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
  // These arrays point into the strings of args and env, so neither may change before the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (::posix_spawn(&pid_, PELMO_LAB_BIN, nullptr, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
    return;
  }
  // Up to 1000 polls 10 ms apart, so about 10 seconds. A child that ends early is reaped here, and
  // pid_ goes back to -1 so that the destructor does not signal an id that may be reused.
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(dir + "/ready")) break;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a timeout pid_ stays set, so the destructor still stops the child.
  if (!fs::exists(dir + "/ready")) return;
  // With exceptions off, bad or empty text gives a discarded value, which is not an object.
  const auto urls = nlohmann::json::parse(ReadFile(dir + "/lab-urls.json"), nullptr, false);
  if (!urls.is_object()) return;
  content_ = urls.value("PELMO_CONTENT_HOST", "");
  reference_ = urls.value("PELMO_REFERENCE_HOST", "");
  ipweb_ = urls.value("PELMO_IP_WEB_ADDRESS", "");
  proxy_url_ = ReadFile(dir + "/proxy-url");
  while (!proxy_url_.empty() && proxy_url_.back() == '\n') proxy_url_.pop_back();
  ok_ = !content_.empty() && !reference_.empty() && !ipweb_.empty() && !proxy_url_.empty();
}

std::vector<std::string> Lab::ProxyRequests() const {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(dir_.str() + "/proxy-requests.log"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

Lab::~Lab() {
  // kill with -1 would signal every process the test may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::vector<std::string> Lab::ToolEnv() const {
  std::vector<std::string> out;
  for (const char* file : {"/lab-urls.json", "/backend-urls.json"}) {
    const auto urls = nlohmann::json::parse(ReadFile(dir_.str() + file), nullptr, false);
    if (!urls.is_object()) continue;
    for (const auto& [key, value] : urls.items()) {
      if (value.is_string()) out.push_back(key + "=" + value.get<std::string>());
    }
  }
  return out;
}

void Lab::Switch(const nlohmann::json& switches) const {
  const std::string tmp = dir_.str() + "/web-control.json.tmp";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the rename puts it in place in one step.
  std::ofstream(tmp) << switches.dump();
  fs::rename(tmp, dir_.str() + "/web-control.json");
}

}  // namespace pelmo::test
