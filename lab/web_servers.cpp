/*
 * Runs three HTTP servers, "content" and "reference" over TLS and "ipweb" in plain HTTP, whose
 * answers tests can bend while they run. Start binds all of them, then gives each a listening
 * thread and waits until it runs; Stop ends the listeners and joins the threads. Each GET goes to
 * Handle, which reads web-control.json anew, so a changed switch takes effect on the next request
 * without a restart. Handle picks a built-in answer for the path, lets the switches override it,
 * and hands bodies that must be cut, stalled or generated to Stream. Requests may run side by
 * side, as Handle only reads the object's fields.
 */
#include "web_servers.hpp"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "gzip_bomb.hpp"
#include "lab_clock.hpp"

namespace pelmo::lab {
namespace {

using Json = nlohmann::json;

constexpr const char* kContentPage = "/webs/pro/pl_windows/0.9.9.40_beta";
constexpr const char* kInstaller = "/vclient/pro/windows/1.1.4/VeltraClient_1.1.4.exe";

// The switches of one request: the server's "*" object, then the path's own.
Json Switches(const std::string& state_dir, const std::string& server, const std::string& path) {
  // A missing file, text that does not parse or a server without an object all give an empty
  // result, so the built-in answers apply.
  Json merged = Json::object();
  std::ifstream in(state_dir + "/web-control.json");
  if (!in) return merged;
  const Json all = Json::parse(in, nullptr, false);
  if (!all.is_object() || !all.contains(server) || !all[server].is_object()) return merged;
  // The path's keys come second and overwrite equal ones: with "delay_ms" 100 under "*" and 0
  // under "/echo", a request for /echo waits 0 ms and still gets the other "*" keys.
  for (const char* key : {"*", path.c_str()}) {
    const auto it = all[server].find(key);
    if (it == all[server].end() || !it->is_object()) continue;
    for (const auto& [k, v] : it->items()) merged[k] = v;
  }
  return merged;
}

// A value of another type, such as "5" or 1.5, counts as absent and gives the fallback.
std::int64_t IntOr(const Json& sw, const char* key, std::int64_t fallback) {
  const auto it = sw.find(key);
  return it != sw.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

std::string TextOr(const Json& sw, const char* key, const std::string& fallback) {
  const auto it = sw.find(key);
  return it != sw.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Streams `size` bytes made by `byte_at`, stopping after `cut_after` bytes
// (the connection closes) and pausing `stall_ms` after `stall_after` bytes.
// With `no_length` the body goes in chunks and no length is announced.
template <class ByteAt>
void Stream(httplib::Response& res, std::uint64_t size, std::int64_t cut_after, std::int64_t stall_after,
            std::int64_t stall_ms, const std::string& type, ByteAt byte_at, bool no_length = false) {
  // Both lambdas copy what they use, because httplib calls them after the handler has returned. It
  // calls them repeatedly, with `offset` being the bytes sent so far.
  if (no_length) {
    res.set_chunked_content_provider(type, [=](size_t offset, httplib::DataSink& sink) {
      // Tested before the cut, so a `cut_after` equal to `size` still ends the body properly.
      if (offset >= size) {
        sink.done();
        return true;
      }
      if (cut_after >= 0 && offset >= static_cast<size_t>(cut_after)) return false;
      if (stall_ms > 0 && stall_after >= 0 && offset == static_cast<size_t>(stall_after)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
      }
      // Chunks are trimmed to end exactly on the stall and cut marks, since the stall is tested
      // with ==. With size 200000 and stall_after 100000 the chunks are 65536 and 34464, then the
      // pause, then 65536 and 34464.
      size_t n = std::min<size_t>(size - offset, 64 * 1024);
      if (cut_after >= 0) n = std::min<size_t>(n, static_cast<size_t>(cut_after) - offset);
      // Strictly less: at the mark itself the limit would be 0 bytes and the stream would not move
      // on.
      if (stall_after >= 0 && offset < static_cast<size_t>(stall_after)) {
        n = std::min<size_t>(n, static_cast<size_t>(stall_after) - offset);
      }
      std::vector<char> chunk(n);
      for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(byte_at(offset + i));
      return sink.write(chunk.data(), chunk.size());
    });
    return;
  }
  res.set_content_provider(
      static_cast<size_t>(size), type, [=](size_t offset, size_t length, httplib::DataSink& sink) {
        // Returning false ends the transfer short of the announced length, so the client can tell
        // that the body is incomplete.
        if (cut_after >= 0 && offset >= static_cast<size_t>(cut_after)) return false;
        if (stall_ms > 0 && stall_after >= 0 && offset == static_cast<size_t>(stall_after)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
        }
        // `length` is what is left to send, so 64 KiB caps the memory used for one chunk.
        size_t n = std::min<size_t>(length, 64 * 1024);
        if (cut_after >= 0) n = std::min<size_t>(n, static_cast<size_t>(cut_after) - offset);
        if (stall_after >= 0 && offset < static_cast<size_t>(stall_after)) {
          n = std::min<size_t>(n, static_cast<size_t>(stall_after) - offset);
        }
        std::vector<char> chunk(n);
        for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(byte_at(offset + i));
        return sink.write(chunk.data(), chunk.size());
      });
}

// Owns the servers and their threads. The threads hold raw pointers to the servers, so they must
// be joined before the servers are destroyed; the destructor sees to that through Stop.
class Servers final : public WebStandIns {
 public:
  Servers(std::string state_dir, std::uint64_t installer_size)
      : state_dir_(std::move(state_dir)), installer_size_(installer_size) {}
  ~Servers() override { Stop(); }
  Servers(const Servers&) = delete;
  Servers& operator=(const Servers&) = delete;

  bool Start(const TlsIdentity& identity, const WebPorts& ports, std::string& why) {
    bound_.host = ports.host;
    struct Plan {
      std::string name;
      bool tls;
      int port;
      int* bound;
    };
    // `bound` points into `bound_`, so each port really taken lands in what Bound() returns.
    const std::array<Plan, 3> plans{{{"content", true, ports.content, &bound_.content},
                                     {"reference", true, ports.reference, &bound_.reference},
                                     {"ipweb", false, ports.ipweb, &bound_.ipweb}}};
    // All servers are bound before the first thread starts, so a port that is taken is reported
    // while nothing is being served yet.
    for (const auto& plan : plans) {
      std::unique_ptr<httplib::Server> server;
      if (plan.tls) {
        auto tls =
            std::make_unique<httplib::SSLServer>(identity.cert_file.c_str(), identity.key_file.c_str());
        if (!tls->is_valid()) {
          why = "TLS server setup failed";
          return false;
        }
        server = std::move(tls);
      } else {
        server = std::make_unique<httplib::Server>();
      }
      // Copied into the handler, which outlives `plans`.
      const std::string name = plan.name;
      // The pattern matches every path, so unknown ones get their 404 from Handle and can be
      // changed by switches too.
      server->Get(".*", [this, name](const httplib::Request& req, httplib::Response& res) {
        Handle(name, req, res);
      });
      int port = plan.port;
      if (port == 0) {
        port = server->bind_to_any_port(ports.host);
        if (port <= 0) {
          why = "cannot bind the " + name + " server";
          return false;
        }
      } else if (!server->bind_to_port(ports.host, port)) {
        why = "cannot bind the " + name + " server to port " + std::to_string(port);
        return false;
      }
      *plan.bound = port;
      servers_.push_back(std::move(server));
    }
    for (auto& server : servers_) {
      // Every answer carries the servers\' time, as real servers send it.
      server->set_post_routing_handler(
          [](const httplib::Request&, httplib::Response& res) { res.set_header("Date", LabDate()); });
      // The pointer stays good when the vector moves its elements, because the server itself is on
      // the heap.
      httplib::Server* s = server.get();
      threads_.emplace_back([s] { s->listen_after_bind(); });
    }
    // Waits up to about five seconds for each server, so a true result means that all of them are
    // running.
    for (auto& server : servers_) {
      for (int i = 0; i < 5000 && !server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!server->is_running()) {
        why = "a server did not start";
        return false;
      }
    }
    return true;
  }

  // May be called again, as the destructor does after an explicit Stop: the thread list is empty
  // by then and nothing is joined twice.
  void Stop() override {
    for (auto& server : servers_) server->stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

  [[nodiscard]] WebPorts Bound() const override { return bound_; }

 private:
  void Handle(const std::string& server, const httplib::Request& req, httplib::Response& res) const {
    // `req.path` has no query string, so a switch for a path applies whatever follows the "?".
    const Json sw = Switches(state_dir_, server, req.path);
    if (const auto delay = IntOr(sw, "delay_ms", 0); delay > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    // Set before the redirect is handled, so a redirect can carry the cookie too.
    const std::string cookie = TextOr(sw, "set_cookie", "");
    if (!cookie.empty()) res.set_header("Set-Cookie", cookie);
    // A redirect wins over all the switches below; only the delay and the cookie act on it. Its
    // status is 302 unless "status" is given.
    if (sw.contains("redirect") && sw["redirect"].is_string()) {
      res.status = static_cast<int>(IntOr(sw, "status", 302));
      res.set_header("Location", sw["redirect"].get<std::string>());
      return;
    }

    // The built-in answer for the path.
    int status = 200;
    std::string body;
    std::string type = "text/plain; charset=utf-8";
    bool installer = false;
    if (req.path == "/echo") {
      Json echo;
      // The target keeps the query string that `path` lacks.
      echo["target"] = req.target;
      echo["cookie"] = req.get_header_value("Cookie");
      Json headers = Json::object();
      // A header sent more than once keeps just one of its values here.
      for (const auto& [k, v] : req.headers) headers[k] = v;
      echo["headers"] = headers;
      body = echo.dump();
      type = "application/json";
    } else if (server == "content" && req.path == kContentPage) {
      body = "pelmo web 0.9.9.40_beta";
    } else if (req.path == kInstaller) {  // every server, so redirects to another host work
      installer = true;
    } else if (server == "reference" && req.path == "/") {
      body = "<html><body>reference home</body></html>";
      type = "text/html; charset=utf-8";
    } else if (server == "ipweb" && req.path == "/web/pro/") {
      body = "pelmo web by address";
    } else if (server == "ipweb" && req.path == "/portal-probe") {
      status = 204;  // the sign-in page probe's known answer
    } else {
      status = 404;
      body = "not found";
    }
    if (sw.contains("body") && sw["body"].is_string()) {
      // A body switch makes any path a page of its own (200 unless "status" says otherwise).
      body = sw["body"].get<std::string>();
      installer = false;
      status = 200;
    }
    // Comes after the body switch, so "status" has the last word: a body with status 503 is sent
    // as a 503.
    status = static_cast<int>(IntOr(sw, "status", status));
    res.status = status;
    // The default is 200 and not the built-in status, so an unknown path can serve an endless page
    // without a "status" switch. This switch also wins over "gzip_bomb", "cut_after" and
    // "stall_after".
    if (const auto endless = sw.find("endless");
        endless != sw.end() && endless->is_boolean() && endless->get<bool>()) {
      // A page that never ends: chunks until the client goes away.
      res.status = static_cast<int>(IntOr(sw, "status", 200));
      res.set_chunked_content_provider("text/plain; charset=utf-8", [](size_t, httplib::DataSink& sink) {
        const std::string chunk(64 * 1024, 'p');
        return sink.write(chunk.data(), chunk.size());
      });
      return;
    }
    if (const std::int64_t bomb = IntOr(sw, "gzip_bomb", -1); bomb >= 0) {
      // A small gzip body that inflates to `bomb` zero bytes, sent whatever
      // the request accepts (not a compressible type, so not encoded again).
      res.status = static_cast<int>(IntOr(sw, "status", 200));
      res.set_header("Content-Encoding", "gzip");
      res.set_content(GzipOfZeros(static_cast<std::uint64_t>(bomb)), "application/octet-stream");
      return;
    }
    // -1 stands for "not asked for", since 0 is a real mark: cut before the first byte, or stall
    // there.
    const std::int64_t cut_after = IntOr(sw, "cut_after", -1);
    const std::int64_t stall_after = IntOr(sw, "stall_after", -1);
    const std::int64_t stall_ms = IntOr(sw, "stall_ms", 0);
    // With any other status the installer bytes are not sent and the short text below takes their
    // place.
    if (installer && status == 200) {
      const auto size =
          static_cast<std::uint64_t>(IntOr(sw, "size", static_cast<std::int64_t>(installer_size_)));
      const auto no_length = sw.find("no_length");
      Stream(
          res, size, cut_after, stall_after, stall_ms, "application/octet-stream",
          [](std::uint64_t i) { return InstallerByte(i); },
          no_length != sw.end() && no_length->is_boolean() && no_length->get<bool>());
      return;
    }
    if (installer) body = "installer refused by the lab switch";
    // The full length is still announced: with "cut_after" 4 the 9 bytes of "not found" stop after
    // "not ". The lambda holds its own copy of `body`, which is gone when the bytes are sent.
    if (cut_after >= 0 || stall_after >= 0) {
      Stream(res, body.size(), cut_after, stall_after, stall_ms, type,
             [body](std::uint64_t i) { return static_cast<unsigned char>(body[i]); });
      return;
    }
    res.set_content(body, type);
  }

  std::string state_dir_;
  std::uint64_t installer_size_;
  WebPorts bound_;
  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<WebStandIns> StartWebServers(const TlsIdentity& identity, const std::string& state_dir,
                                             const WebPorts& ports, std::uint64_t installer_size,
                                             std::string& why) {
  auto servers = std::make_unique<Servers>(state_dir, installer_size);
  // On failure the half-started object is destroyed here, which stops and joins whatever was
  // already running; `why` holds the reason.
  if (!servers->Start(identity, ports, why)) return nullptr;
  return servers;
}

}  // namespace pelmo::lab
