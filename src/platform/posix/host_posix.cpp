/*
 * Answers questions about the Linux machine: memory, edition, host name, processors, network
 * interfaces and build target. The memory and edition queries read a whole file and pass its text
 * to a parser that does no I/O of its own. The others ask the C library or the kernel, or return a
 * value fixed at compile time. No call leaves state behind for a later one, so they can run in any
 * order.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/posix/posix_facilities.hpp"

namespace pelmo::platform::posix {
namespace {

// Frees the interface list on every way out.
struct IfAddrs {
  ifaddrs* list = nullptr;
  IfAddrs() = default;
  IfAddrs(const IfAddrs&) = delete;
  IfAddrs& operator=(const IfAddrs&) = delete;
  ~IfAddrs() {
    if (list != nullptr) ::freeifaddrs(list);
  }
};

}  // namespace

Result<MemoryStatus> ParseMeminfo(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool have_total = false;
  bool have_available = false;
  MemoryStatus m;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kb = 0;
    // A line without a number after its first word is skipped, not treated as an error. The unit
    // after the number is never read.
    if (!(fields >> key >> kb)) continue;
    const std::uint64_t bytes = kb * 1024U;
    if (key == "MemTotal:") {
      m.total = bytes;
      have_total = true;
    } else if (key == "MemAvailable:") {
      m.available = bytes;
      have_available = true;
    } else if (key == "Buffers:") {
      m.buffers = bytes;
    } else if (key == "Shmem:") {
      m.shared = bytes;
    } else if (key == "Cached:") {
      m.cached = bytes;
    }
  }
  // A zero total is refused too, because the load below divides by it.
  if (!have_total || !have_available || m.total == 0)
    return Error{"meminfo: MemTotal or MemAvailable missing"};
  // The clamp keeps the subtraction below from going under zero, so the load stays within 0 to
  // 100. With a total of 8000 and 3000 available, 500000 / 8000 gives 62.
  if (m.available > m.total) m.available = m.total;
  // The share of memory in use, rounded down like the Windows memory load.
  m.load = static_cast<std::uint32_t>((m.total - m.available) * 100U / m.total);
  return m;
}

Result<std::string> ParseOsRelease(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string pretty;
  std::string name;
  // Strips one matching pair of quotes. A lone or mismatched quote stays, and so do backslash
  // escapes inside the value.
  auto unquote = [](std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v;
  };
  while (std::getline(lines, line)) {
    // Both keys must start the line, so the NAME= test does not match a PRETTY_NAME= line. The
    // numbers 12 and 5 are the prefix lengths, and a repeated key keeps its last value.
    if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = unquote(line.substr(12));
    if (line.rfind("NAME=", 0) == 0) name = unquote(line.substr(5));
  }
  if (!pretty.empty()) return pretty;
  if (!name.empty()) return name;
  return Error{"os-release: no PRETTY_NAME or NAME"};
}

Result<MemoryStatus> LinuxHost::Memory() {
  auto text = ReadWholeFile("/proc/meminfo");
  if (!text) return text.error();
  return ParseMeminfo(text.value());
}

Result<std::string> LinuxHost::EditionName() {
  auto text = ReadWholeFile("/etc/os-release");
  if (!text) text = ReadWholeFile("/usr/lib/os-release");
  // When both paths fail, the error is the one for the second path.
  if (!text) return text.error();
  return ParseOsRelease(text.value());
}

Result<std::string> LinuxHost::HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is offered, so the last zero remains as terminator even if the
  // name is cut.
  if (::gethostname(buf, sizeof buf - 1) != 0) return Error{"gethostname: " + ErrnoText(errno)};
  return std::string(buf);
}

int LinuxHost::ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this thread may run on, which can be fewer than the machine has. The
  // fallback may return 0 when the number is unknown.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

Result<std::vector<NetInterface>> LinuxHost::Interfaces() {
  IfAddrs addrs;
  if (::getifaddrs(&addrs.list) != 0) return Error{"getifaddrs: " + ErrnoText(errno)};
  std::vector<NetInterface> out;
  // The returned reference holds only until the next push_back, which may move the elements; the
  // loop below fetches a new one for each entry.
  auto find = [&out](const std::string& name) -> NetInterface& {
    for (auto& i : out) {
      if (i.name == name) return i;
    }
    out.push_back(NetInterface{name, {}});
    return out.back();
  };
  for (const ifaddrs* a = addrs.list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr) continue;
    // The interface is recorded before the family check, so one without a packet address is still
    // listed, with no hardware address.
    NetInterface& iface = find(a->ifa_name);
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    sockaddr_ll ll{};
    std::memcpy(&ll, a->ifa_addr, sizeof ll);
    // The length comes from the kernel and can exceed the field: a 20-byte InfiniBand address is
    // cut to the 8 bytes sll_addr holds.
    std::vector<std::uint8_t> hw(ll.sll_addr,
                                 ll.sll_addr + std::min<std::size_t>(ll.sll_halen, sizeof ll.sll_addr));
    bool nonzero = false;
    for (auto b : hw) nonzero = nonzero || b != 0;
    // An all-zero address (loopback) is no hardware address.
    if (nonzero) iface.hardware = std::move(hw);
  }
  return out;
}

std::optional<std::string> LinuxHost::DotNetFrameworkFolder() { return std::nullopt; }

// The snapshot takes the product UUID from the wmic command alone here.
Result<std::string> LinuxHost::FirmwareUuid() { return Error{"no firmware table on this system"}; }

std::string LinuxHost::OsName() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "unix";
#endif
}

std::string LinuxHost::ArchName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

}  // namespace pelmo::platform::posix
