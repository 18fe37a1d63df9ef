#include "outbox/outbox.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/read_file.hpp"
#include "outbox/folder.hpp"
#include "outbox/send.hpp"
#include "platform/file_system.hpp"

namespace pelmo::outbox {
namespace {

struct Kept {
  std::string name;
  std::string stem;
  std::uintmax_t size = 0;
  bool claimed = false;
};

// The kept reports (claimed ones too: they are still in the outbox), oldest
// first.
std::vector<Kept> ListKeptFiles(const std::string& folder) {
  std::vector<Kept> out;
  for (const Entry& e : ListEntries(folder)) {
    if (e.kind == Entry::Kind::kReport || e.kind == Entry::Kind::kClaim) {
      out.push_back({e.name, e.stem, SizeIn(folder, e.name), e.kind == Entry::Kind::kClaim});
    }
  }
  return out;
}

}  // namespace

std::string FolderOf(const std::string& working_folder) {
  return working_folder.empty() ? std::string("outbox") : working_folder + "/outbox";
}

Outbox::Outbox(Config config) : config_(std::move(config)) {}

bool Outbox::Keeps(std::int64_t status) {
  return status == 0 || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

void Outbox::Info(std::string_view line) const {
  if (config_.log != nullptr) config_.log->Info.Print(line);
}

void Outbox::Fail(std::string_view line) const {
  if (config_.log != nullptr) config_.log->Error.Print(line);
}

void Outbox::Keep(const Report& report) const {
  const std::string& folder = config_.folder;
  const std::string text = Encode(report);
  if (text.size() > config_.limits.max_bytes) {
    Fail(fmt::format("报告过大，未存入待发队列 {} 字节", text.size()));
    return;
  }
  if (auto made = platform::MakeFolders(folder); !made) {
    Fail(fmt::format("报告存入待发队列失败 {}", made.error().text));
    return;
  }
  // Room for one more, by the caps: the oldest unclaimed reports go first.
  std::vector<Kept> kept = ListKeptFiles(folder);
  std::size_t count = kept.size();
  std::uintmax_t total = 0;
  for (const Kept& k : kept) total += k.size;
  for (const Kept& k : kept) {
    if (count + 1 <= config_.limits.max_reports && total + text.size() <= config_.limits.max_bytes) break;
    if (k.claimed) continue;  // being sent right now
    if (RemoveIn(folder, k.name)) {
      Info(fmt::format("待发队列已满，删除最早的报告 {}", k.name));
    }
    --count;  // gone either way: removed here, or claimed by a pass meanwhile
    total -= std::min(total, k.size);
  }
  const std::string name = ReportName(NewStem(report.first_try));
  if (auto written = platform::WriteWholeFile(PathOf(folder, name), text, platform::FileReaders::OwnerOnly);
      !written) {
    Fail(fmt::format("报告存入待发队列失败 {} {}", name, written.error().text));
    return;
  }
  Info(fmt::format("报告未送达，已存入待发队列 {}", name));
}

void Outbox::SetAside(const std::string& name, const std::string& aside_name, const std::string& why,
                      PassOutcome& out) const {
  if (auto moved = MoveAside(config_.folder, name, aside_name); !moved) {
    Fail(fmt::format("待发队列中的文件无法移到 aside {} {}: {}", aside_name, why, moved.error().text));
    return;
  }
  ++out.set_aside;
  Fail(fmt::format("待发队列中的文件不是可读的报告，已移到 aside {}: {}", aside_name, why));
}

PassOutcome Outbox::Pass(net::TransferStop& stop) const {
  PassOutcome out;
  const std::string& folder = config_.folder;
  const Clock::time_point now = config_.now();
  std::vector<Entry> candidates;
  for (const Entry& e : ListEntries(folder)) {
    switch (e.kind) {
      case Entry::Kind::kReport:
        candidates.push_back(e);
        break;
      case Entry::Kind::kClaim:
        // A claim older than the limit was left by a pass that never ended.
        if (now - e.claimed >= config_.limits.stale_claim) candidates.push_back(e);
        break;
      case Entry::Kind::kTemp:
        // A write cut short by a crash; one in progress is left alone.
        if (OlderThan(folder, e.name, config_.limits.stale_claim))
          SetAside(e.name, e.name, "write cut short", out);
        break;
      case Entry::Kind::kForeign:
        SetAside(e.name, e.name, "unknown name", out);
        break;
    }
  }
  for (const Entry& e : candidates) {
    if (stop.stopped()) {
      out.abandoned = true;
      break;
    }
    const std::string claim = ClaimName(e.stem, now);
    if (!RenameIn(folder, e.name, claim)) continue;  // another pass has it
    if (!SendClaimed(e.stem, claim, now, stop, out)) break;
  }
  return out;
}

bool Outbox::SendClaimed(const std::string& stem, const std::string& claim, Clock::time_point now,
                         net::TransferStop& stop, PassOutcome& out) const {
  const std::string& folder = config_.folder;
  const std::string name = ReportName(stem);
  auto text = base::ReadWholeFile(PathOf(folder, claim));
  if (!text) {
    SetAside(claim, name, text.error().text, out);
    return true;
  }
  auto decoded = Decode(text.value());
  if (!decoded) {
    SetAside(claim, name, decoded.error().text, out);
    return true;
  }
  Report report = std::move(decoded).value();
  if (auto sendable = CheckSendable(report, config_.report_url); !sendable) {
    SetAside(claim, name, sendable.error().text, out);
    return true;
  }
  const std::string first = Rfc3339(report.first_try);
  if (now - report.first_try > config_.limits.max_age) {
    RemoveIn(folder, claim);
    ++out.expired;
    Info(fmt::format("待发报告超过30天，已删除 {} 首次提交 {}", name, first));
    return true;
  }

  const SendOutcome sent = SendAgain(report, config_.ca_file, config_.limits.send_limit, stop);
  if (sent.stopped) {
    // Released as it was: the attempt did not end, so it is not counted.
    RenameIn(folder, claim, name);
    out.abandoned = true;
    Info(fmt::format("程序结束，待发报告本轮中止，仍保留 {}", name));
    return false;
  }
  const int attempt = report.attempts + 1;
  if (sent.status == 200) {
    RemoveIn(folder, claim);
    ++out.delivered;
    Info(fmt::format("待发报告已送达 {} 首次提交 {} 第{}次", name, first, attempt));
    return true;
  }
  if (!Keeps(sent.status)) {
    RemoveIn(folder, claim);
    ++out.refused;
    Fail(fmt::format("待发报告被拒绝，已移出待发队列 {} 状态 {} 第{}次", name, sent.status, attempt));
    return true;
  }
  // Kept for the next pass with one more attempt: the claim is rewritten
  // whole, then released by its rename.
  report.attempts = attempt;
  if (auto written =
          platform::WriteWholeFile(PathOf(folder, claim), Encode(report), platform::FileReaders::OwnerOnly);
      !written) {
    Fail(fmt::format("待发报告次数未能记下 {} {}", name, written.error().text));
  }
  RenameIn(folder, claim, name);
  ++out.kept_again;
  if (sent.status == 0) {
    out.no_reply = true;
    Fail(fmt::format("待发报告仍无响应，本轮停止 {} 第{}次 {}", name, attempt, sent.why));
    return false;
  }
  Fail(fmt::format("待发报告再次提交失败，仍保留 {} 状态 {} 第{}次", name, sent.status, attempt));
  return true;
}

}  // namespace pelmo::outbox
