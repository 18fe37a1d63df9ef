// pelmo-lab: stand-ins for the outside servers, on loopback only.
//
//   pelmo-lab --state-dir DIR [--content-port N] [--reference-port N]
//             [--ipweb-port N] [--proxy-port N] [--installer-size BYTES] [--crl-url URL]
//             [--server-name NAME]
//
// Makes a throwaway CA and server certificate in DIR, starts the content
// server, the reference site, the web server by address, the backend and,
// with --proxy-port, the HTTP proxy; writes DIR/lab-urls.json (and
// DIR/proxy-url) and then DIR/ready, and serves until SIGINT or
// SIGTERM. A port of 0 picks a free one (see lab-urls.json). With
// --clock-shift SECONDS moves the servers' clock: their Date headers and
// the certificates' dates tell that time (negative: the past).
// --server-name the servers' certificate is for that DNS name alone, so a
// client that reaches them as localhost or 127.0.0.1 meets a certificate for
// another name.
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "backend.hpp"
#include "connect_proxy.hpp"
#include "lab_clock.hpp"
#include "tls_identity.hpp"
#include "web_servers.hpp"

namespace {

using pelmo::lab::WebPorts;

// The port of "host:port" (or "[v6]:port"); `fallback` when there is none.
int PortOf(const std::string& hostport, int fallback) {
  const auto colon = hostport.rfind(':');
  if (colon == std::string::npos || hostport.find(']', colon) != std::string::npos) return fallback;
  const std::string digits = hostport.substr(colon + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return std::atoi(digits.c_str());
}

int EnvPort(const char* name, const char* builtin) {
  const char* value = std::getenv(name);
  const int from_builtin = PortOf(builtin, 0);
  return value != nullptr && *value != '\0' ? PortOf(value, from_builtin) : from_builtin;
}

int Usage(const char* why) {
  std::fprintf(stderr,
               "pelmo-lab: %s\nusage: pelmo-lab --state-dir DIR [--content-port N] [--reference-port N] "
               "[--ipweb-port N] [--proxy-port N] [--installer-size BYTES] [--crl-url URL] [--server-name "
               "NAME] [--clock-shift SECONDS]\n",
               why);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::string state_dir;
  WebPorts ports;
  ports.content = EnvPort("PELMO_CONTENT_HOST", PELMO_LAB_CONTENT_HOST);
  ports.reference = EnvPort("PELMO_REFERENCE_HOST", PELMO_LAB_REFERENCE_HOST);
  ports.ipweb = EnvPort("PELMO_IP_WEB_ADDRESS", PELMO_LAB_IP_WEB_ADDRESS);
  int proxy_port = -1;  // the proxy runs only when asked for
  std::uint64_t installer_size = 1024 * 1024;
  std::string crl_url;      // CRL distribution point of the server certificate
  std::string server_name;  // the certificate's only name, when given
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage("stand-ins for the outside servers");
      return 0;
    }
    if (i + 1 >= argc) return Usage(("missing value for " + arg).c_str());
    const std::string value = argv[++i];
    const bool numeric = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (arg == "--state-dir") {
      state_dir = value;
    } else if (arg == "--crl-url") {
      crl_url = value;
    } else if (arg == "--server-name") {
      server_name = value;
    } else if (arg == "--clock-shift") {
      pelmo::lab::SetClockShift(std::strtol(value.c_str(), nullptr, 10));
    } else if (!numeric) {
      return Usage(("not a number: " + value).c_str());
    } else if (arg == "--content-port") {
      ports.content = std::atoi(value.c_str());
    } else if (arg == "--reference-port") {
      ports.reference = std::atoi(value.c_str());
    } else if (arg == "--ipweb-port") {
      ports.ipweb = std::atoi(value.c_str());
    } else if (arg == "--proxy-port") {
      proxy_port = std::atoi(value.c_str());
    } else if (arg == "--installer-size") {
      installer_size = std::strtoull(value.c_str(), nullptr, 10);
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (state_dir.empty()) return Usage("--state-dir is required");
  std::error_code ec;
  std::filesystem::create_directories(state_dir, ec);
  std::filesystem::remove(state_dir + "/ready", ec);

  // The servers' threads inherit this mask; the main thread waits for the
  // signals with sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  pelmo::lab::TlsIdentity identity;
  std::string why;
  if (!pelmo::lab::MakeTlsIdentity(state_dir, identity, why, crl_url, server_name)) {
    std::fprintf(stderr, "pelmo-lab: %s\n", why.c_str());
    return 1;
  }
  auto web = pelmo::lab::StartWebServers(identity, state_dir, ports, installer_size, why);
  if (!web) {
    std::fprintf(stderr, "pelmo-lab: %s\n", why.c_str());
    return 1;
  }
  auto backend = pelmo::lab::StartBackend(identity, state_dir);
  if (!backend) std::fprintf(stderr, "pelmo-lab: the backend stand-in did not start; going on without it\n");
  std::filesystem::remove(state_dir + "/proxy-url", ec);
  std::unique_ptr<pelmo::lab::ProxyStandIn> proxy;
  if (proxy_port >= 0) {
    proxy = pelmo::lab::StartProxy(state_dir, proxy_port, why);
    if (!proxy) {
      std::fprintf(stderr, "pelmo-lab: %s\n", why.c_str());
      return 1;
    }
    std::ofstream(state_dir + "/proxy-url") << "http://127.0.0.1:" << proxy->Port() << "\n";
  }

  const WebPorts bound = web->Bound();
  nlohmann::json urls;
  urls["PELMO_CONTENT_HOST"] = bound.host + ":" + std::to_string(bound.content);
  urls["PELMO_REFERENCE_HOST"] = bound.host + ":" + std::to_string(bound.reference);
  urls["PELMO_IP_WEB_ADDRESS"] = bound.host + ":" + std::to_string(bound.ipweb);
  urls["PELMO_PORTAL_PROBE_URL"] =
      "http://" + bound.host + ":" + std::to_string(bound.ipweb) + "/portal-probe";
  urls["SSL_CERT_FILE"] = std::filesystem::absolute(state_dir + "/ca.pem", ec).string();
  std::ofstream(state_dir + "/lab-urls.json") << urls.dump(2) << "\n";
  std::ofstream(state_dir + "/ready") << "ready\n";
  std::fprintf(stderr, "pelmo-lab: ready (content %d, reference %d, ip web %d)\n", bound.content,
               bound.reference, bound.ipweb);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  if (proxy) proxy->Stop();
  if (backend) backend->Stop();
  web->Stop();
  std::filesystem::remove(state_dir + "/ready", ec);
  return 0;
}
