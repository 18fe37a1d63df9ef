// The product backend stand-in: "clientError" and "login" under the six base
// URLs. Every call is checked against the signing key (PELMO_SIGNING_KEY of
// the lab's environment), answered in JSON and appended as one JSON line to
// <state_dir>/backend-calls.jsonl. Misbehaviour switches are read from
// <state_dir>/backend-control.json on every call (see lab/BACKEND.md).
#include "backend.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "lab_clock.hpp"

namespace pelmo::lab {
namespace {

using Json = nlohmann::json;
using Form = std::vector<std::pair<std::string, std::string>>;

// One base URL: the environment variable that names it, its built-in value
// and the label used in the call records.
struct BaseEntry {
  const char* env;
  const char* builtin;
  const char* label;
};

// Listen binds these in this order and stops at the first that fails. The label ends up in the
// call records and in the pelmo_lab cookie, so a change here shows in both.
constexpr std::array<BaseEntry, 6> kBases = {{
    {"PELMO_API_TEST", "http://127.0.0.1:48090", "product-test"},
    {"PELMO_API_STAGING", "http://127.0.0.1:48091", "product-staging"},
    {"PELMO_API_PRODUCTION", "https://127.0.0.1:48445", "product-production"},
    {"PELMO_FONTLIB_API_TEST", "http://127.0.0.1:48092", "fontlib-test"},
    {"PELMO_FONTLIB_API_STAGING", "http://127.0.0.1:48093", "fontlib-staging"},
    {"PELMO_FONTLIB_API_PRODUCTION", "https://127.0.0.1:48446", "fontlib-production"},
}};

// Only an unset variable gives the fallback. One that is set but empty counts as a value: for a
// base URL, ParseBase then refuses the empty text and Listen fails.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string(fallback);
}

// The host is held without the brackets of an IPv6 address, as the bind calls take it; Listen puts
// them back when it writes the URL. Port 0 asks for a free port.
struct ParsedBase {
  bool tls = false;
  std::string host;
  int port = 0;
};

// "http[s]://host[:port]" on a loopback host, nothing after the authority.
std::optional<ParsedBase> ParseBase(const std::string& url) {
  ParsedBase out;
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("https://", 0) == 0) {
    out.tls = true;
    rest = url.substr(8);
  } else {
    return std::nullopt;
  }
  std::string port_text;
  // Brackets come first because an IPv6 address has colons of its own: "[::1]:8080" gives host
  // "::1" and port text "8080", where a search for the first colon would cut the address apart.
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      port_text = rest.substr(close + 2);
    }
  } else {
    const auto colon = rest.find(':');
    out.host = rest.substr(0, colon);
    if (colon != std::string::npos) port_text = rest.substr(colon + 1);
  }
  // Refuses signs, spaces and trailing text that atoi would let through: "80x" would otherwise be
  // read as 80. Empty text passes and gets the scheme's default port on the next line.
  if (port_text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  out.port = port_text.empty() ? (out.tls ? 443 : 80) : std::atoi(port_text.c_str());
  const bool loopback = out.host == "localhost" || out.host == "::1" || out.host.rfind("127.", 0) == 0;
  if (!loopback || out.port < 0 || out.port > 65535) return std::nullopt;
  return out;
}

// Lowercase hex, 32 characters for MD5's 16 bytes. The case matters, since ExpectedSignature
// hashes this text again and Handle compares the result exactly.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4U];
    out += kHex[digest[i] & 0x0FU];
  }
  return out;
}

// Returns -1 for a character that is no hex digit, which FormDecode uses to tell an escape from a
// stray percent sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes form encoding: "a+b%26c" becomes "a b&c". A percent sign without two hex digits after it
// is kept as it stands, so "100%" stays "100%" and no input is rejected.
std::string FormDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The form fields in the order they were sent.
Form ParseForm(const std::string& body) {
  Form form;
  std::size_t pos = 0;
  // An empty body gives no fields. The <= lets a trailing "&" yield one last field with empty name
  // and value: for "a=1&", pos reaches 4, the body's size, and the loop runs once more.
  while (pos <= body.size() && !body.empty()) {
    auto amp = body.find('&', pos);
    if (amp == std::string::npos) amp = body.size();
    const std::string_view pair(body.data() + pos, amp - pos);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) {
      form.emplace_back(FormDecode(pair), "");
    } else {
      // Splitting comes before decoding, so an escaped "&" or "=" inside a value stays part of it.
      // Only the first "=" separates: "k=a=b" gives the value "a=b".
      form.emplace_back(FormDecode(pair.substr(0, eq)), FormDecode(pair.substr(eq + 1)));
    }
    pos = amp + 1;
  }
  return form;
}

// The signature the tool must have sent: MD5 hex of (MD5 hex of the sorted
// "k=v&..." text of every field but "secret") followed by the key.
std::string ExpectedSignature(const Form& form, const std::string& key) {
  // The map sorts by the bytes of the field names. When a name is repeated, its last value is the
  // one signed, which matches how Handle picks name, password and secret.
  std::map<std::string, std::string> sorted;
  for (const auto& [k, v] : form) {
    if (k != "secret") sorted[k] = v;
  }
  std::string canonical;
  // Signs the decoded names and values, not the escaped text from the wire. Fields b=2, a=1 and
  // secret=x give "a=1&b=2&", and the last "&" is dropped below. With no fields the inner hash is
  // that of the empty text.
  for (const auto& [k, v] : sorted) canonical += k + "=" + v + "&";
  if (!canonical.empty()) canonical.pop_back();
  return Md5Hex(Md5Hex(canonical) + key);
}

// The CRC-32 that gzip's trailer needs, one bit at a time without a table. 0U - (crc & 1U) is all
// ones when the low bit is set and zero otherwise, so it applies the polynomial without a branch.
std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char ch : data) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1U) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

// `data` as stored (uncompressed) deflate blocks.
std::string StoredBlocks(const std::string& data) {
  std::string out;
  std::size_t pos = 0;
  // The loop runs at least once, so empty data still gives the final block a valid stream must end
  // with.
  do {
    // A stored block's length field has 16 bits, hence the cap. For 70000 bytes the first block
    // holds 65535 and is marked 0, the second holds the other 4465 and is marked 1 as the last.
    const std::size_t n = std::min<std::size_t>(data.size() - pos, 65535);
    const bool last = pos + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFFU);
    out += static_cast<char>((n >> 8U) & 0xFFU);
    // The length is followed by its complement, low byte first in both; a decoder rejects the
    // block if the two don't match.
    out += static_cast<char>(~n & 0xFFU);
    out += static_cast<char>((~n >> 8U) & 0xFFU);
    out.append(data, pos, n);
    pos += n;
  } while (pos < data.size());
  return out;
}

// A gzip member holding `data` in stored deflate blocks.
std::string Gzip(const std::string& data) {
  // The length is given because the header contains zero bytes, at which a plain C string would
  // end.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out += StoredBlocks(data);
  // Gzip's trailer is little-endian, checksum first and then the uncompressed size modulo 2^32.
  // The zlib trailer in Deflate has the opposite byte order.
  auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8U * static_cast<unsigned>(k))) & 0xFFU);
  };
  put32(Crc32(data));
  put32(static_cast<std::uint32_t>(data.size()));
  return out;
}

// A zlib stream (HTTP's "deflate") holding `data` in stored deflate blocks.
std::string Deflate(const std::string& data) {
  std::string out("\x78\x01", 2);
  out += StoredBlocks(data);
  // Adler-32 of the uncompressed data, written high byte first. For "a" (97) both sums end at 98,
  // so the trailer is 00 62 00 62.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char ch : data) {
    a = (a + static_cast<unsigned char>(ch)) % 65521U;
    b = (b + a) % 65521U;
  }
  const std::uint32_t adler = (b << 16U) | a;
  for (int k = 3; k >= 0; --k) out += static_cast<char>((adler >> (8U * static_cast<unsigned>(k))) & 0xFFU);
  return out;
}

// Closes the server side of the connection that carries `req` without an
// answer: the socket whose own port and peer port are the request's.
void DropConnection(const httplib::Request& req) {
  // The library gives the handler no socket, so the process's descriptors are searched. Those that
  // are not open sockets fail getsockname, and listening ones fail getpeername.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_storage self{};
    sockaddr_storage peer{};
    socklen_t len = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) continue;
    // Both calls overwrite len with the size they filled in, so it must be reset before the
    // second.
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    auto port_of = [](const sockaddr_storage& a) -> int {
      if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
      if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
      return -1;
    };
    if (port_of(self) == req.local_port && port_of(peer) == req.remote_port) {
      // Shuts the connection down but leaves the descriptor open, because the HTTP library still
      // owns it. Closing it here would let the number be reused while the library goes on using
      // it.
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

// Runs one HTTP server per entry of kBases, each with its own accept thread, all sharing this
// object. Handle can run on several threads at once: the key and the login values are fixed after
// construction, the switches are read afresh from disk, and mutex_ covers the rest.
class Backend final : public BackendStandIn {
 public:
  explicit Backend(std::string state_dir)
      : state_dir_(std::move(state_dir)), key_(EnvOr("PELMO_SIGNING_KEY", "")) {
    login_name_ = EnvOr("PELMO_LOGIN_NAME", "");
    login_password_ = EnvOr("PELMO_LOGIN_PASSWORD", "");
  }
  ~Backend() override { Stop(); }
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Binds all six servers before starting a thread, so a bad URL, certificate or taken port
  // returns false with nothing running yet. Servers bound by then stay in servers_ until Stop
  // clears them.
  bool Listen(const TlsIdentity& identity) {
    Json urls = Json::object();
    for (const auto& base : kBases) {
      const std::string url = EnvOr(base.env, base.builtin);
      const auto parsed = ParseBase(url);
      if (!parsed) return false;
      std::unique_ptr<httplib::Server> server;
      if (parsed->tls) {
        auto tls =
            std::make_unique<httplib::SSLServer>(identity.cert_file.c_str(), identity.key_file.c_str());
        if (!tls->is_valid()) return false;
        server = std::move(tls);
      } else {
        server = std::make_unique<httplib::Server>();
      }
      const std::string label = base.label;
      for (const char* path : {"clientError", "login"}) {
        const std::string name = path;
        server->Post("/" + name, [this, label, name](const httplib::Request& req, httplib::Response& res) {
          Handle(label, name, req, res);
        });
      }
      int port = parsed->port;
      if (port == 0) {
        // Port 0 in the configured URL lets the system choose. The real port goes into
        // backend-urls.json, which is how a client learns it.
        port = server->bind_to_any_port(parsed->host);
        if (port <= 0) return false;
      } else if (!server->bind_to_port(parsed->host, port)) {
        return false;
      }
      const std::string host =
          parsed->host.find(':') != std::string::npos ? "[" + parsed->host + "]" : parsed->host;
      urls[base.env] = (parsed->tls ? "https://" : "http://") + host + ":" + std::to_string(port);
      servers_.push_back(std::move(server));
    }
    for (auto& server : servers_) {
      // Every answer carries the servers\' time, as real servers send it.
      server->set_post_routing_handler(
          [](const httplib::Request&, httplib::Response& res) { res.set_header("Date", LabDate()); });
      httplib::Server* s = server.get();
      threads_.emplace_back([s] { s->listen_after_bind(); });
    }
    // Stop() only reaches a server whose accept loop is running.
    for (auto& server : servers_) {
      for (int i = 0; i < 5000 && !server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!server->is_running()) return false;
    }
    // Written last, when all accept loops run, so the addresses in it already answer.
    std::ofstream(state_dir_ + "/backend-urls.json") << urls.dump(2) << "\n";
    return true;
  }

  // Threads are joined before the servers are destroyed, since each thread runs on a raw pointer
  // into servers_. A second call finds both lists empty and does nothing, so the destructor may
  // follow an explicit Stop.
  void Stop() override {
    for (auto& server : servers_) server->stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
    servers_.clear();
  }

 private:
  // The switches for `path`: the "*" object, then the path's own object.
  Json Switches(const std::string& path) const {
    std::ifstream in(state_dir_ + "/backend-control.json");
    Json merged = Json::object();
    if (!in) return merged;
    // Parses without exceptions: a missing, half-written or malformed file counts as no switches,
    // and the call gets the normal answer.
    Json control = Json::parse(in, nullptr, false);
    if (!control.is_object()) return merged;
    // The later part wins key by key. With "*" setting status 503 and "login" setting status 200,
    // clientError answers 503 and login 200.
    for (const char* part : {"*", path.c_str()}) {
      if (control.contains(part) && control[part].is_object()) {
        for (const auto& [k, v] : control[part].items()) merged[k] = v;
      }
    }
    return merged;
  }

  std::string NewToken() {
    // The generator is shared by concurrent handlers and is not thread-safe. Record takes the same
    // non-recursive mutex, so this must not be called with it held.
    std::lock_guard lock(mutex_);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token += kHex[rng_() % 16U];
    return token;
  }

  void Handle(const std::string& label, const std::string& path, const httplib::Request& req,
              httplib::Response& res) {
    const Json sw = Switches(path);
    const Form form = ParseForm(req.body);
    std::string secret;
    bool has_secret = false;
    std::string name;
    std::string password;
    for (const auto& [k, v] : form) {
      if (k == "secret") {
        secret = v;
        has_secret = true;
      }
      if (k == "name") name = v;
      if (k == "password") password = v;
    }
    // A request without a "secret" field fails even if nothing else is wrong. The signature is
    // judged before the credentials, so a badly signed login gets 40001 whatever its password.
    const bool signature_ok = has_secret && secret == ExpectedSignature(form, key_);

    Json reply = Json::object();
    if (!signature_ok) {
      reply = {{"errcode", 40001}, {"message", "signature mismatch"}};
    } else if (path == "login") {
      // An expected name or password left empty in the environment accepts any value for that
      // field.
      const bool credentials_ok = (login_name_.empty() || name == login_name_) &&
                                  (login_password_.empty() || password == login_password_);
      if (!credentials_ok) {
        reply = {{"errcode", 40003}, {"message", "wrong account or password"}};
      } else {
        reply = {{"errcode", 0}, {"message", "ok"}, {"tag", "114"}};
        if (!sw.value("omit_token", false)) reply["veltra_data"] = {{"token", NewToken()}};
      }
    } else {
      reply = {{"errcode", 0}, {"message", "ok"}, {"tag", "120"}, {"veltra_data", nullptr}};
    }
    // Overrides the outcome worked out above, but keeps the reply's other fields, such as a token
    // already issued. The "message" switch counts only together with "errcode".
    if (sw.contains("errcode") && sw["errcode"].is_number_integer()) {
      reply["errcode"] = sw["errcode"];
      reply["message"] = sw.value("message", std::string("refused by the lab switch"));
    }

    const int status = sw.value("status", 200);
    std::string body = reply.dump();
    std::string type = "application/json; charset=utf-8";
    if (sw.contains("body") && sw["body"].is_string()) body = sw["body"].get<std::string>();
    // The HTTP library compresses text/* and bare "application/json" replies
    // on its own when the request accepts it; the default type avoids that.
    if (sw.contains("content_type") && sw["content_type"].is_string())
      type = sw["content_type"].get<std::string>();
    const bool no_reply = sw.value("no_reply", false);
    // Recorded before the delay and the drop, so a call is in the file even if the client gives up
    // waiting. Status 0 marks a call that got no reply.
    Record(label, path, req, form, signature_ok, no_reply ? 0 : status);

    const int delay_ms = sw.value("delay_ms", 0);
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (no_reply) {
      DropConnection(req);
      return;
    }
    res.status = status;
    res.set_header("Set-Cookie", "pelmo_lab=" + label + "; Path=/");
    // The first encoding switch that applies wins: gzip, deflate, then content_encoding. They
    // ignore what the request accepts, and the content_type switch has no effect on an encoded
    // answer.
    if (sw.value("gzip", false)) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(Gzip(body), "application/octet-stream");
    } else if (sw.value("deflate", false)) {
      res.set_header("Content-Encoding", "deflate");
      res.set_content(Deflate(body), "application/octet-stream");
    } else if (sw.contains("content_encoding") && sw["content_encoding"].is_string()) {
      // The body as it is, under whatever encoding the switch names.
      res.set_header("Content-Encoding", sw["content_encoding"].get<std::string>());
      res.set_content(body, "application/octet-stream");
    } else {
      res.set_content(body, type);
    }
  }

  // Appends the call to backend-calls.jsonl. The login password never goes
  // into the file: its value is replaced in the form and the body.
  void Record(const std::string& label, const std::string& path, const httplib::Request& req,
              const Form& form, bool signature_ok, int status) {
    Json fields = Json::array();
    std::string body = req.body;
    for (const auto& [k, v] : form) {
      const bool hide = k == "password";
      // Pairs in an array, not an object, so that repeated fields and their order survive in the
      // record.
      fields.push_back(Json::array({k, hide ? std::string("***") : v}));
    }
    if (path == "login") {
      // Rebuild the raw body with the password field replaced.
      std::string rebuilt;
      std::size_t pos = 0;
      while (pos <= req.body.size() && !req.body.empty()) {
        auto amp = req.body.find('&', pos);
        if (amp == std::string::npos) amp = req.body.size();
        std::string pair = req.body.substr(pos, amp - pos);
        if (pair.rfind("password=", 0) == 0) pair = "password=***";
        if (!rebuilt.empty()) rebuilt += '&';
        rebuilt += pair;
        pos = amp + 1;
      }
      body = rebuilt;
    }
    Json headers = Json::object();
    for (const auto& [k, v] : req.headers) {
      // These four are entries the HTTP library adds to the request itself, not headers the client
      // sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      headers[k] = v;
    }
    Json line = {{"base", label}, {"path", path},   {"method", req.method},         {"headers", headers},
                 {"body", body},  {"form", fields}, {"signature_ok", signature_ok}, {"status", status}};
    // Held until the stream, declared after it, has been flushed and closed, so lines from
    // concurrent calls don't mix.
    std::lock_guard lock(mutex_);
    std::ofstream out(state_dir_ + "/backend-calls.jsonl", std::ios::app);
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them, and a form
    // value can decode to any byte. Line breaks inside strings are escaped, which keeps one call
    // to one line.
    out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  }

  std::string state_dir_;
  std::string key_;
  std::string login_name_;
  std::string login_password_;
  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::thread> threads_;
  // Guards rng_ and the appends to backend-calls.jsonl.
  std::mutex mutex_;
  std::mt19937_64 rng_{std::random_device{}()};
};

}  // namespace

// Returns null when a server can't be set up; the partly built object is destroyed on the way out,
// which stops what had started. Otherwise the servers run until Stop or until the returned object
// is destroyed.
std::unique_ptr<BackendStandIn> StartBackend(const TlsIdentity& identity, const std::string& state_dir) {
  auto backend = std::make_unique<Backend>(state_dir);
  if (!backend->Listen(identity)) return nullptr;
  return backend;
}

}  // namespace pelmo::lab
