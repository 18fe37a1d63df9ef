// The echo run on real raw sockets: loopback over IPv4 and IPv6, a host that
// never answers, one that answers only the first request and one that
// answers every request twice (the last three inside a network namespace of
// the test's own), and the counting rule on hand-made packets.
#include "platform/icmp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "base/network.hpp"
#include "support/net_namespace.hpp"

namespace pelmo {
namespace {

using platform::EchoCounter;
using platform::EchoIdentity;

// Checks the echo run at three levels: the counting rule on packets built in memory, whole runs
// over loopback, and runs inside a private network namespace where silence, duplicates and a dead
// network can be staged. Runs go through the object from MakeIcmpEcho, either directly for their
// counts and error or through base::ProbeReachable for the lines it reports. This sink gathers
// those lines with "I " or "E " in front, so one vector comparison checks level, text and order.
// It captures this, so the object must outlive the sink.
struct Lines {
  std::vector<std::string> all;
  base::ProbeSink sink() {
    return [this](base::ProbeLevel level, const std::string& text) {
      all.push_back(std::string(level == base::ProbeLevel::Info ? "I " : "E ") + text);
    };
  }
};

// ---- The counting rule on crafted packets --------------------------------

std::vector<std::uint8_t> Reply(bool v6, const EchoIdentity& who, std::uint16_t seq) {
  // Turns a request into a reply by changing the type byte alone: 129 for ICMPv6, 0 for ICMPv4.
  // The checksum is not computed again for the new type, and the cases below still expect such a
  // packet to count.
  auto m = platform::BuildEchoRequest(v6, who, seq, 1234);
  m[0] = v6 ? 129 : 0;
  return m;
}

TEST(EchoCounter, CountsOnlyGenuineRepliesAndDuplicatesApart) {
  const EchoIdentity who = platform::RandomEchoIdentity();
  EchoIdentity stranger = who;
  // Flipping the bits of one byte guarantees a different tracker, whatever the random one was.
  stranger.tracker[3] ^= 0xff;
  EchoIdentity other_id = who;
  // The cast wraps 65535 to 0, so the identifier differs from the original in that case too.
  other_id.id = static_cast<std::uint16_t>(who.id + 1);
  for (const bool v6 : {false, true}) {
    SCOPED_TRACE(v6 ? "ICMPv6" : "ICMPv4");
    EchoCounter counter(v6, who);
    // Two requests are noted, which makes sequence numbers 0 and 1 valid and 2 one that was never
    // sent.
    counter.NoteSent();
    counter.NoteSent();
    struct Case {
      const char* what;
      std::vector<std::uint8_t> packet;
      bool counted;
    };
    auto own_request = platform::BuildEchoRequest(v6, who, 0, 1);
    auto wrong_family = Reply(!v6, who, 0);
    auto short_packet = Reply(v6, who, 0);
    // 20 of 32 bytes keep the header, the time and only the first 4 bytes of the 16-byte tracker.
    short_packet.resize(20);
    // The order matters. The refused packets come first, most with sequence number 0: if one were
    // counted, the genuine reply 0 would turn into a duplicate. The duplicate must follow the
    // reply it repeats.
    const std::vector<Case> cases = {
        {"own request seen on the raw socket", own_request, false},
        {"reply of the other family's type", wrong_family, false},
        {"another identifier", Reply(v6, other_id, 0), false},
        {"another tracker", Reply(v6, stranger, 0), false},
        {"sequence number never sent", Reply(v6, who, 2), false},
        {"truncated", short_packet, false},
        {"genuine reply 0", Reply(v6, who, 0), true},
        {"duplicate of 0", Reply(v6, who, 0), false},
        {"genuine reply 1", Reply(v6, who, 1), true},
    };
    // Offer returns false for a duplicate as well as for a foreign packet; only the statistics
    // tell them apart.
    for (const auto& c : cases) EXPECT_EQ(counter.Offer(c.packet), c.counted) << c.what;
    EXPECT_EQ(counter.stats().received, 2);
    EXPECT_EQ(counter.stats().duplicates, 1);
  }
}

TEST(EchoRequest, CarriesIdentitySequenceTimeAndTrackerWithValidChecksum) {
  EchoIdentity who;
  who.id = 0xabcd;
  for (std::size_t i = 0; i < who.tracker.size(); ++i) who.tracker[i] = static_cast<std::uint8_t>(i + 1);
  // Sequence number and time have distinct bytes, so a swapped byte order shows: 0x0102 must
  // appear as 1, 2.
  const auto m = platform::BuildEchoRequest(false, who, 0x0102, 0x0102030405060708LL);
  // 8 bytes of header, 8 of time and 16 of tracker.
  ASSERT_EQ(m.size(), 32u);
  EXPECT_EQ(m[0], 8);
  EXPECT_EQ(platform::InternetChecksum(m.data(), m.size()), 0) << "checksum over a valid message is zero";
  EXPECT_EQ((std::vector<std::uint8_t>(m.begin() + 4, m.begin() + 8)),
            (std::vector<std::uint8_t>{0xab, 0xcd, 1, 2}));
  EXPECT_EQ((std::vector<std::uint8_t>(m.begin() + 8, m.begin() + 16)),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(m[16], 1);
  EXPECT_EQ(m[31], 16);
  EXPECT_EQ(platform::BuildEchoRequest(true, who, 0, 0)[0], 128);
}

// ---- Real sockets on loopback ---------------------------------------------

class LoopbackEcho : public ::testing::TestWithParam<const char*> {};

TEST_P(LoopbackEcho, AllFiveAnswered) {
  auto icmp = platform::MakeIcmpEcho();
  const auto out = icmp->Run(GetParam(), platform::EchoParams{});
  ASSERT_FALSE(out.error) << out.error->text;
  EXPECT_EQ(out.stats.sent, 5);
  EXPECT_EQ(out.stats.received, 5);
  EXPECT_EQ(out.stats.duplicates, 0);

  Lines lines;
  // The same echo object runs a second time, so nothing left over from the first run may disturb
  // it.
  EXPECT_TRUE(base::ProbeReachable(*icmp, GetParam(), lines.sink()));
  EXPECT_EQ(lines.all, std::vector<std::string>{"I IP can reach:" + std::string(GetParam()) + "\n"});
}

// The name "localhost" adds a target that has to be resolved before anything is sent.
INSTANTIATE_TEST_SUITE_P(Families, LoopbackEcho, ::testing::Values("127.0.0.1", "::1", "localhost"));

TEST(Probe, EmptyTargetFailsAtOnceWithThreeLines) {
  auto icmp = platform::MakeIcmpEcho();
  Lines lines;
  EXPECT_FALSE(base::ProbeReachable(*icmp, "", lines.sink()));
  // The last line ends right after its colon because the target it names is empty.
  EXPECT_EQ(lines.all,
            (std::vector<std::string>{"E NewPinger error:addr cannot be empty\n",
                                      "E ping异常：addr cannot be empty\n", "E IP can not reach:\n"}));
}

TEST(Probe, SupportVariantWritesThePlainMessagesToStandardOutput) {
  ::testing::internal::CaptureStdout();
  const bool reachable = base::PING("");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(reachable);
  // The same three messages as through the sink, without the level marks.
  EXPECT_EQ(out, "NewPinger error:addr cannot be empty\nping异常：addr cannot be empty\nIP can not reach:\n");
}

// ---- A network namespace of the test's own ---------------------------------

class EchoNamespace : public ::testing::Test {
 protected:
  // The namespace is made here and not in the constructor, because a derived fixture sets lo_up_
  // in its own constructor, which runs after this class's and before SetUp. A skip here also keeps
  // the test body from running.
  void SetUp() override {
    ns_.emplace("pelmo-net", lo_up_);
    if (!ns_->made()) GTEST_SKIP() << "cannot create a network namespace (need root and ip)";
    if (!ns_->ok()) GTEST_SKIP() << "cannot bring lo up in the namespace";
  }
  // An ASSERT inside the body returns from the body only, not from the test around it.
  template <class Body>
  void InNamespace(Body body) {
    ns_->Run(body);
  }
  std::optional<test::NetNamespace> ns_;
  bool lo_up_ = true;  // false: a machine without network, not even loopback
};

// A machine without network: the namespace's only interface stays down, so
// the first request cannot be sent and the run ends at once with that error
// (one request sent, not five), for both families.
struct DownCase {
  const char* target;
  const char* error;  // what sendto says
};

// GoogleTest finds this overload by the argument's type and prints the target instead of the
// struct's raw bytes.
void PrintTo(const DownCase& c, std::ostream* os) { *os << c.target; }

// EchoNamespace already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class NetworkDown : public EchoNamespace, public ::testing::WithParamInterface<DownCase> {
 protected:
  NetworkDown() { lo_up_ = false; }
};

TEST_P(NetworkDown, FirstRequestThatCannotBeSentEndsTheRunWithItsError) {
  const std::string target = GetParam().target;
  const std::string error = std::string("sendto: ") + GetParam().error;
  InNamespace([&] {
    auto icmp = platform::MakeIcmpEcho();
    const auto out = icmp->Run(target, platform::EchoParams{});
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->text, error);
    // The request counts as sent although sendto refused it.
    EXPECT_EQ(out.stats.sent, 1);
    EXPECT_EQ(out.stats.received, 0);

    Lines lines;
    EXPECT_FALSE(base::ProbeReachable(*icmp, target, lines.sink()));
    // Unlike the empty target, this failure comes from the run itself, so there is no "NewPinger
    // error" line.
    EXPECT_EQ(lines.all, (std::vector<std::string>{"E ping异常：" + error + "\n",
                                                   "E IP can not reach:" + target + "\n"}));
  });
}

// Without an address on any interface, IPv6 has no source address to send
// from.
INSTANTIATE_TEST_SUITE_P(Families, NetworkDown,
                         ::testing::Values(DownCase{"127.0.0.1", "Network is unreachable"},
                                           DownCase{"::1", "Cannot assign requested address"}),
                         [](const auto& p) { return std::string(p.index == 0 ? "V4" : "V6"); });

// Dropped requests leave no error behind, so silence yields the closing line alone.
TEST_F(EchoNamespace, HostThatNeverAnswersIsUnreachableWithoutError) {
  if (!ns_->Drop("icmp type echo-request")) {
    GTEST_SKIP() << "nft is not usable in the namespace";
  }
  InNamespace([] {
    auto icmp = platform::MakeIcmpEcho();
    Lines lines;
    EXPECT_FALSE(base::ProbeReachable(*icmp, "127.0.0.1", lines.sink()));
    EXPECT_EQ(lines.all, std::vector<std::string>{"E IP can not reach:127.0.0.1\n"});
  });
}

// Answers echo requests to 127.0.0.1 itself on a raw socket (the kernel's
// own answers are switched off in the namespace): `copies` replies each, and
// only for sequence numbers below `up_to`.
void Responder(std::atomic<bool>& stop, std::atomic<bool>& ready, int copies, int up_to) {
  const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  // Set after the socket is open, so no request is missed, and also when opening failed, so the
  // waiting test does not spin forever.
  ready = true;
  if (fd < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    // The 50 ms limit lets the loop notice stop when no packet arrives.
    if (::poll(&p, 1, 50) <= 0) continue;
    std::vector<std::uint8_t> buf(2048);
    const auto n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) continue;
    // An IPv4 raw socket delivers the IP header too. Its length is the low half of the first byte,
    // in 4-byte words: 0x45 gives 5 * 4 = 20.
    const std::size_t ihl = static_cast<std::size_t>(buf[0] & 0x0f) * 4;
    if (static_cast<std::size_t>(n) < ihl + 8) continue;
    std::vector<std::uint8_t> m(buf.begin() + static_cast<std::ptrdiff_t>(ihl), buf.begin() + n);
    // Loopback hands the responder its own replies as well; this skips them, as they have type 0.
    if (m[0] != 8) continue;
    const int seq = (m[6] << 8) | m[7];
    if (seq >= up_to) continue;
    m[0] = 0;
    // The checksum field must be zero while the new sum is taken over the message.
    m[2] = m[3] = 0;
    const auto sum = platform::InternetChecksum(m.data(), m.size());
    m[2] = static_cast<std::uint8_t>(sum >> 8);
    m[3] = static_cast<std::uint8_t>(sum & 0xff);
    for (int i = 0; i < copies; ++i) {
      ::sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
  ::close(fd);
}

struct ResponderCase {
  const char* what;
  int copies;
  int up_to;
  int received;
  // A lower bound: two copies of five replies ask for 4 duplicates, not 5, so one late copy does
  // not fail the test.
  int min_duplicates;
};

void PrintTo(const ResponderCase& c, std::ostream* os) { *os << c.what; }

class AnsweringNamespace : public EchoNamespace, public ::testing::WithParamInterface<ResponderCase> {};

TEST_P(AnsweringNamespace, CountsDistinctReplies) {
  // The kernel's answers would mix with the responder's and fill in the sequence numbers it leaves
  // unanswered.
  if (ns_->Exec("sysctl -w net.ipv4.icmp_echo_ignore_all=1") != 0) {
    GTEST_SKIP() << "cannot switch off the kernel's echo answers in the namespace";
  }
  const ResponderCase c = GetParam();
  InNamespace([&] {
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    // Started inside the body, since a new Linux thread inherits the network namespace of the
    // thread that creates it.
    std::thread responder(Responder, std::ref(stop), std::ref(ready), c.copies, c.up_to);
    while (!ready) std::this_thread::yield();
    auto icmp = platform::MakeIcmpEcho();
    const auto out = icmp->Run("127.0.0.1", platform::EchoParams{});
    // Stop and join come before the checks, as the thread refers to local variables and destroying
    // a joinable std::thread ends the process.
    stop = true;
    responder.join();
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.stats.received, c.received);
    EXPECT_GE(out.stats.duplicates, c.min_duplicates);
  });
}

INSTANTIATE_TEST_SUITE_P(Replies, AnsweringNamespace,
                         ::testing::Values(ResponderCase{"every reply twice", 2, 5, 5, 4},
                                           ResponderCase{"only the first request", 1, 1, 1, 0}),
                         [](const auto& p) {
                           // Test names cannot hold blanks, so the case's description cannot serve
                           // as one; the number of copies tells the two cases apart.
                           return std::string(p.param.copies == 2 ? "Doubled" : "FirstOnly");
                         });

}  // namespace
}  // namespace pelmo
