// The ICMP reply path of an echo run: packets as the raw endpoint hands them
// over (ICMPv4 with its IP header in front, ICMPv6 without) go through the
// header strip and the echo counter. Any packets leave the counts sane, and
// a genuine reply mixed in among them is still counted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "platform/icmp.hpp"

namespace {

using pelmo::platform::EchoCounter;
using pelmo::platform::EchoIdentity;

// The reply a peer sends to one of our requests, as the endpoint hands it over.
std::vector<std::uint8_t> GenuineReply(bool v6, const EchoIdentity& who, std::uint16_t seq) {
  std::vector<std::uint8_t> m = pelmo::platform::BuildEchoRequest(v6, who, seq, 1);
  m[0] = v6 ? 129 : 0;
  if (v6) return m;
  std::vector<std::uint8_t> packet(20, 0);
  packet[0] = 0x45;
  packet.insert(packet.end(), m.begin(), m.end());
  return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelmo::fuzz::Expect;
  FuzzedDataProvider in(data, size);
  const bool v6 = in.ConsumeBool();
  EchoIdentity who;
  who.id = in.ConsumeIntegral<std::uint16_t>();
  for (auto& b : who.tracker) b = in.ConsumeIntegral<std::uint8_t>();
  const int sent = in.ConsumeIntegralInRange<int>(0, 8);
  const int genuine_at = in.ConsumeIntegralInRange<int>(-1, 16);

  EchoCounter counter(v6, who);
  for (int i = 0; i < sent; ++i) counter.NoteSent();
  int offered = 0;
  int counted = 0;
  const auto offer = [&](std::vector<std::uint8_t> packet) {
    if (!v6) packet = pelmo::platform::StripIpv4Header(std::move(packet));
    ++offered;
    if (counter.Offer(packet)) ++counted;
  };
  for (int i = 0; in.remaining_bytes() > 0 && i < 64; ++i) {
    if (i == genuine_at && sent > 0) {
      const auto seq = static_cast<std::uint16_t>(sent - 1);
      const auto before = counter.stats();
      offer(GenuineReply(v6, who, seq));
      // Counted, or a duplicate when that sequence number was already answered.
      const bool counted_now = counter.stats().received == before.received + 1;
      const bool duplicate = counter.stats().duplicates == before.duplicates + 1;
      Expect(counted_now != duplicate, "a genuine reply was not counted");
    }
    const std::string bytes = in.ConsumeRandomLengthString(256);
    offer(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  const auto& stats = counter.stats();
  Expect(stats.sent == sent, "sent count changed");
  Expect(stats.received == counted, "received differs from the accepted packets");
  Expect(stats.received <= sent, "more replies than requests");
  Expect(stats.received + stats.duplicates <= offered, "more replies than packets");
  return 0;
}
