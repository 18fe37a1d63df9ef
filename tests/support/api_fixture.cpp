#include "support/api_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "backend.hpp"

namespace pelmo::test {
namespace fs = std::filesystem;

// std::system gives -1 when no child could be started and a nonzero status when the command
// failed, so both come out as false.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The text travels through a file, so no character in it meets the shell. With -r openssl prints
// the digest first, and its 32 hex digits are what the substr keeps. A failed run gives some other
// text, which matches no digest.
std::string OpensslMd5(const std::string& text) {
  TempDir dir;
  const auto file = dir.path() / "in.bin";
  // The unnamed stream is closed at the end of this statement, so the bytes are on file before
  // openssl opens it.
  std::ofstream(file, std::ios::binary) << text;
  const std::string cmd = "openssl md5 -r '" + file.string() + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buf[128] = {};
  const std::size_t n = fread(buf, 1, sizeof buf - 1, pipe);
  pclose(pipe);
  return std::string(buf, n).substr(0, 32);
}

namespace {
std::shared_ptr<log::LogFile> OpenOrDie(const std::string& path) {
  auto file = log::OpenLogFile(path);
  if (!file) throw std::runtime_error("cannot open " + path);
  return file.value();
}
}  // namespace

// dir is declared before file in the struct, so the folder exists when the path is formed from it.
CapturedLog::CapturedLog() : file(dir.path() / "support.log") {
  loggers = log::MakeLoggers(OpenOrDie(file.string()), OpenOrDie("/dev/null"));
}

CapturedStdLog::CapturedStdLog() : file(dir.path() / "stderr.log") {
  log::SetStdLogTarget(OpenOrDie(file.string()));
}

// Runs before the members are destroyed, so the process-wide target is cleared while its folder
// still exists.
CapturedStdLog::~CapturedStdLog() { log::SetStdLogTarget(nullptr); }

// Makes a self-signed CA, then a server key with a signing request, then the certificate signed by
// that CA. Each step needs the files of the one before, hence the && chain.
TestPki::TestPki() {
  const std::string d = dir.path().string();
  ca_file = d + "/ca.pem";
  cert_file = d + "/server.pem";
  key_file = d + "/server.key";
  {
    // The inner scope closes the stream, so the extension file is complete before openssl reads
    // it.
    std::ofstream ext(d + "/ext.cnf");
    ext << "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
        << "basicConstraints=CA:FALSE\n";
  }
  const std::string quiet = " >/dev/null 2>&1";
  // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
  const bool ok =
      Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
          "'/CN=pelmo test CA' -keyout '" +
          d + "/ca.key' -out '" + ca_file + "'" + quiet) &&
      Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout "
          "'" +
          key_file + "' -out '" + d + "/server.csr'" + quiet) &&
      Run("openssl x509 -req -days 2 -in '" + d + "/server.csr' -CA '" + ca_file + "' -CAkey '" + d +
          "/ca.key' -CAcreateserial -extfile '" + d + "/ext.cnf' -out '" + cert_file + "'" + quiet);
  if (!ok) throw std::runtime_error("openssl could not make the test certificates");
}

// Keeps the backend's type out of the header; the shared_ptr made here carries the deleter, so the
// header needs no full definition.
struct LabBackend::Impl {
  std::unique_ptr<lab::BackendStandIn> backend;
};

// The environment is set before the backend starts, and existing values are overwritten so the
// developer's own do not leak into a test. Port 0 asks for a free port, so the real addresses are
// known only after the start, from backend-urls.json.
LabBackend::LabBackend() : impl_(std::make_shared<Impl>()) {
  for (const char* name :
       {"PELMO_API_TEST", "PELMO_API_STAGING", "PELMO_FONTLIB_API_TEST", "PELMO_FONTLIB_API_STAGING"}) {
    setenv(name, "http://127.0.0.1:0", 1);
  }
  setenv("PELMO_API_PRODUCTION", "https://127.0.0.1:0", 1);
  setenv("PELMO_FONTLIB_API_PRODUCTION", "https://127.0.0.1:0", 1);
  setenv("PELMO_SIGNING_KEY", kSigningKey, 1);
  setenv("PELMO_LOGIN_NAME", kLoginName, 1);
  setenv("PELMO_LOGIN_PASSWORD", kLoginPassword, 1);
  impl_->backend = lab::StartBackend(lab::TlsIdentity{pki_.cert_file, pki_.key_file}, state_.path().string());
  if (!impl_->backend) throw std::runtime_error("the backend stand-in did not start");
  urls_ = nlohmann::json::parse(ReadFile(state_.path() / "backend-urls.json"));
}

LabBackend& LabBackend::Get() {
  // Built at the first call and kept until the process ends. If the constructor throws, the next
  // call tries again.
  static LabBackend lab;
  return lab;
}

// An unknown name throws through at(). The reference points into urls_, which is not changed after
// construction.
const std::string& LabBackend::Url(const std::string& env_name) const {
  return urls_.at(env_name).get_ref<const std::string&>();
}

Settings LabBackend::MakeSettings() const {
  Settings s;
  s.ContentHost = "127.0.0.1:48443";
  s.ReferenceHost = "reference.test:48444";
  s.IpWebAddress = "127.0.0.1:48080";
  s.ApiTest = Url("PELMO_API_TEST");
  s.ApiStaging = Url("PELMO_API_STAGING");
  s.ApiProduction = Url("PELMO_API_PRODUCTION");
  s.FontlibApiTest = Url("PELMO_FONTLIB_API_TEST");
  s.FontlibApiStaging = Url("PELMO_FONTLIB_API_STAGING");
  s.FontlibApiProduction = Url("PELMO_FONTLIB_API_PRODUCTION");
  // Nothing listens here, so a route through the proxy fails unless a test puts in the URL of its
  // own proxy.
  s.ProxyUrl = "http://127.0.0.1:" + std::to_string(ClosedPort());
  s.DeviceId = "0123456789abcdef";
  s.CaFile = pki_.ca_file;
  s.SigningKey = Secret(kSigningKey);
  s.LoginName = Secret(kLoginName);
  s.LoginPassword = Secret(kLoginPassword);
  return s;
}

void LabBackend::Reset() const {
  // With an error code remove does not throw, and a file that is not there is no error, so Reset
  // may run at any time, even twice in a row.
  std::error_code ec;
  fs::remove(state_.path() / "backend-calls.jsonl", ec);
  fs::remove(state_.path() / "backend-control.json", ec);
}

void LabBackend::SetSwitches(const nlohmann::json& switches) const {
  // Written under another name and then renamed within the same folder, so a reader finds the old
  // switches or the new ones, not half a file.
  const auto tmp = state_.path() / "backend-control.json.tmp";
  std::ofstream(tmp) << switches.dump();
  fs::rename(tmp, state_.path() / "backend-control.json");
}

std::vector<nlohmann::json> LabBackend::Calls() const {
  std::vector<nlohmann::json> calls;
  std::istringstream in(ReadFile(state_.path() / "backend-calls.jsonl"));
  for (std::string line; std::getline(in, line);) {
    // Each line is one JSON object; a line that is not complete makes parse throw.
    if (!line.empty()) calls.push_back(nlohmann::json::parse(line));
  }
  return calls;
}

// A field is a pair of key and value. With a repeated key the first one wins, and an empty value
// looks the same as a missing key.
std::string FormValue(const nlohmann::json& call, const std::string& key) {
  for (const auto& field : call.at("form")) {
    if (field.at(0) == key) return field.at(1).get<std::string>();
  }
  return "";
}

// ---- TestProxy ----

namespace {

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // The caller owns the returned socket; on failure it is closed here and -1 returned.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take just part of the data, so the rest is offered again. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a signal that would end the test process.
    const auto n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Copies bytes both ways until either side closes.
void Relay(int a, int b) {
  char buf[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    // Ten seconds without traffic also end the relay.
    if (poll(fds, 2, 10000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hangups and errors go on to recv as well, whose result of 0 or less then ends the loop.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const auto n = recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !SendAll(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) return;
    }
  }
}

// The port of "127.0.0.1:port", or -1 for any other host.
int LoopbackPort(const std::string& authority) {
  const std::string prefix = "127.0.0.1:";
  if (authority.rfind(prefix, 0) != 0) return -1;
  return std::atoi(authority.c_str() + prefix.size());
}

}  // namespace

TestProxy::TestProxy() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("proxy cannot listen");
  }
  // The address was bound with port 0, so the system's choice can be read just after bind. The
  // socket already listens before the thread starts, so a client may connect as soon as the
  // constructor returns.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] {
    for (;;) {
      const int client = accept(listen_fd_, nullptr, nullptr);
      if (client < 0 || stopping_) {
        if (client >= 0) close(client);
        return;
      }
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] {
        // Serve returns from many places, so its client socket is closed here once for all of
        // them.
        Serve(client);
        close(client);
      });
    }
  });
}

TestProxy::~TestProxy() {
  // The flag goes up before shutdown wakes the accept call, so the thread sees it and returns. The
  // descriptor is closed after that thread has ended, and the workers are joined last, when no new
  // one can be added.
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  accept_thread_.join();
  close(listen_fd_);
  for (auto& w : workers_) w.join();
}

std::vector<std::string> TestProxy::RequestLines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void TestProxy::Serve(int client) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const auto n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    // May also take in the first bytes of the body, which are passed on below.
    head.append(buf, static_cast<std::size_t>(n));
  }
  const std::string first = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard lock(mutex_);
    // Recorded before the target is looked at, so refused requests show up in RequestLines too.
    lines_.push_back(first);
  }
  std::istringstream words(first);
  std::string method, target, version;
  words >> method >> target >> version;
  if (method == "CONNECT") {
    const int port = LoopbackPort(target);
    const int upstream = port > 0 ? ConnectLoopback(port) : -1;
    if (upstream < 0) {
      SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    Relay(client, upstream);
    close(upstream);
    return;
  }
  // Absolute form: "POST http://127.0.0.1:port/path HTTP/1.1".
  const std::string scheme = "http://";
  if (target.rfind(scheme, 0) != 0) return;
  const auto slash = target.find('/', scheme.size());
  // Without a slash the count is still huge and substr stops at the end of the target.
  const std::string authority = target.substr(scheme.size(), slash - scheme.size());
  const int port = LoopbackPort(authority);
  const int upstream = port > 0 ? ConnectLoopback(port) : -1;
  if (upstream < 0) return;
  const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
  SendAll(upstream, method + " " + path + " " + version + head.substr(first.size()));
  Relay(client, upstream);
  close(upstream);
}

}  // namespace pelmo::test
