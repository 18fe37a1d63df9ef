// The window's sender: a pass hanging on a backend that never answers keeps
// no button waiting, and ends at once when the tool ends, its report kept.
#include "outbox/sender.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ApiRun/api_run.hpp"
#include "Requests/requests.hpp"
#include "app/checks/check_api.hpp"
#include "app/core/button_actions.hpp"
#include "app/core/event_task.hpp"
#include "outbox/folder.hpp"
#include "support/api_fixture.hpp"
#include "support/test_services.hpp"

namespace pelmo::test {
namespace {

// A backend that takes the connection, reads the request and never answers;
// it tells when the request came and when the client closed the connection.
class DeadBackend {
 public:
  DeadBackend() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    (void)::pipe(quit_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~DeadBackend() {
    (void)::write(quit_[1], "q", 1);
    thread_.join();
    ::close(listen_);
    ::close(quit_[0]);
    ::close(quit_[1]);
  }
  DeadBackend(const DeadBackend&) = delete;
  DeadBackend& operator=(const DeadBackend&) = delete;

  [[nodiscard]] std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void WaitForRequest() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return requested_; });
  }
  void WaitForClose() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_; });
  }
  [[nodiscard]] bool closed() {
    const std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  // Waits for `fd` or the quit pipe; false on quit.
  bool WaitFor(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {quit_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }
  void Serve() {
    if (!WaitFor(listen_)) return;
    const int conn = ::accept(listen_, nullptr, nullptr);
    std::string got;
    char buf[4096];
    while (WaitFor(conn)) {
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      if (got.find("\r\n\r\n") != std::string::npos) {
        const std::lock_guard lock(mutex_);
        requested_ = true;
        changed_.notify_all();
      }
    }
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    }
    ::close(conn);
  }

  int listen_ = -1;
  int port_ = 0;
  int quit_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
  bool closed_ = false;
  std::thread thread_;
};

TEST(SenderTest, ButtonPressedDuringAHangingPassRunsAtOnceAndStopKeepsTheReport) {
  DeadBackend dead;
  CapturedLog support;
  ApiRun::SetSupportLog(support.loggers.get());
  ApiRun::SetReachabilityProbe([](const std::string&) { return false; });
  Requests::PostRoute.IsProxy = false;

  TestServices t;  // every server refuses at once
  outbox::Config config;
  config.folder = t.dir / "outbox";
  config.report_url = dead.Url() + "/clientError";
  config.log = t.tool_log.get();
  const outbox::Outbox box(config);
  outbox::Report kept;
  kept.first_try =
      std::chrono::floor<std::chrono::milliseconds>(outbox::Clock::now() - std::chrono::hours(1));
  kept.url = config.report_url;
  kept.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  kept.body = "error_info=%7B%7D&tag=120";
  box.Keep(kept);
  const std::string kept_name = outbox::ListEntries(config.folder).at(0).name;

  outbox::Sender sender(box);
  t.env.outbox = const_cast<outbox::Outbox*>(&box);
  t.env.outbox_sender = &sender;
  t.env.CheckApi = [&t] { app::CheckApi(t.env); };
  sender.Kick();  // as the window does once it is shown
  dead.WaitForRequest();

  // The ping button: its report finds no backend and is kept beside the one
  // in flight, all while the pass waits on its own transfer.
  app::EventTask task(&t.tool_log->Error);
  task.Post([&t] { app::FindButton("ping")->action(t.app); });
  task.WaitIdle();
  EXPECT_FALSE(dead.closed()) << "the button waited for the pass";
  EXPECT_EQ(sender.passes(), 0);
  EXPECT_NE(t.ToolLog().find("通过接口提交日志失败 0"), std::string::npos) << t.ToolLog();

  // The tool ends: the pass is abandoned, the report released unchanged.
  sender.Stop();
  dead.WaitForClose();
  EXPECT_TRUE(sender.last().abandoned);
  EXPECT_FALSE(sender.last().no_reply);
  const auto entries = outbox::ListEntries(config.folder);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].name, kept_name);
  auto back = outbox::Decode(ReadFile(config.folder + "/" + kept_name));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value().attempts, 1);
  EXPECT_NE(t.ToolLog().find("程序结束，待发报告本轮中止，仍保留 " + kept_name), std::string::npos);

  ApiRun::SetSupportLog(nullptr);
  ApiRun::SetReachabilityProbe(nullptr);
}

}  // namespace
}  // namespace pelmo::test
