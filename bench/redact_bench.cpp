// Redaction of a whole bundle's input (16 MiB) at most: prints the time for
// a URL-dense log (two URLs in every line, none with credentials) and a plain one,
// with the secret table a run of the tool has.
//
//   bench_redact_bench [MiB]   (default 16)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bundle/redact.hpp"

namespace {

std::string LogOf(std::size_t bytes, bool dense) {
  std::string out;
  out.reserve(bytes + 256);
  for (std::size_t n = 0; out.size() < bytes; ++n) {
    if (dense) {
      out += "Info: 2027/01/03 03:15:05 GET http://cdn" + std::to_string(n % 97) +
             ".example.com:8080/p?q=1 from https://ref.example.com/x 200\n";
    } else {
      out += "Info: 2027/01/03 03:15:05 下载完成 download done, 1048576 bytes in 812 ms, status 200 OK\n";
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 16;
  const pelmo::bundle::SecretValues secrets{{"K3y-of-signing", "pelmo-account", "p@ss word+&=", "tok.en/42",
                                             "mail pass", "Pr0xy Pw", "alice:Pr0xy Pw"}};
  for (const bool dense : {true, false}) {
    const std::string text = LogOf(mib << 20, dense);
    const auto started = std::chrono::steady_clock::now();
    auto clean = pelmo::bundle::Redact(text, secrets);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf("redact %zu MiB %s log: %lld ms (%s)\n", mib, dense ? "URL-dense" : "plain",
                static_cast<long long>(ms), clean ? "ok" : clean.error().text.c_str());
  }
  return 0;
}
