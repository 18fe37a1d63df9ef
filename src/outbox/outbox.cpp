#include "outbox/outbox.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/read_file.hpp"
#include "outbox/folder.hpp"
#include "outbox/send.hpp"
#include "platform/file_lock.hpp"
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
      // A file that vanishes after the listing has size 0 here, so it still counts as a report but
      // adds no bytes.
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

// SendClaimed asks this too, after it has dealt with 200 itself. The edges: 499 is refused, 500
// and 599 are kept, 600 is refused.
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

// Counts the file only when the move worked, and logs `why` in both cases. The two names differ
// for a claim: SendClaimed passes the plain report name, so the claim's suffix is not carried into
// aside.
void Outbox::SetAside(const std::string& name, const std::string& aside_name, const std::string& why,
                      PassOutcome& out) const {
  if (auto moved = MoveAside(config_.folder, name, aside_name); !moved) {
    Fail(fmt::format("待发队列中的文件无法移到 aside {} {}: {}", aside_name, why, moved.error().text));
    return;
  }
  ++out.set_aside;
  Fail(fmt::format("待发队列中的文件不是可读的报告，已移到 aside {}: {}", aside_name, why));
}

struct Outbox::Claim {
  platform::LockedFile lock;  // held until the claim is settled
  std::string stem;
  std::string name;  // the claim's file name
};

std::optional<Outbox::Claim> Outbox::Take(const std::string& name, const std::string& stem) const {
  const std::string& folder = config_.folder;
  platform::LockedFile lock = platform::LockedFile::TryLock(PathOf(folder, name));
  if (!lock.locked()) {
    if (lock.outcome() == platform::LockedFile::Outcome::kFailed) {
      Fail(fmt::format("待发报告无法锁定 {} {}", name, lock.why()));
    }
    return std::nullopt;  // busy: another pass is sending it; or gone
  }
  if (Classify(name).kind == Entry::Kind::kClaim) {
    // A free claim beside a newer copy of the same report (a release cut
    // short after the copy was written) is a leftover: that copy is sent.
    bool newer = false;
    bool undecided = false;
    for (const Entry& e : ListEntries(folder)) {
      if (e.stem != stem || e.name == name) continue;
      if (e.kind == Entry::Kind::kReport || e.kind == Entry::Kind::kClaim) newer = true;
      if (e.kind == Entry::Kind::kTemp) undecided = true;  // decided once the write counts as cut short
    }
    if (newer) {
      if (RemoveIn(folder, name)) Info(fmt::format("待发报告的残留认领已删除 {}", name));
      return std::nullopt;
    }
    if (undecided) return std::nullopt;
  }
  // Stamped now, when it is made, not when the pass began.
  std::string claim = ClaimName(stem, config_.now());
  if (!RenameIn(folder, name, claim)) return std::nullopt;  // gone meanwhile
  if (!lock.Names(PathOf(folder, claim))) {
    // The name held a newer file by the time of the rename (the locked one
    // was settled and replaced): that one is now our claim, if still free.
    lock = platform::LockedFile::TryLock(PathOf(folder, claim));
    if (!lock.locked() || !lock.Names(PathOf(folder, claim))) return std::nullopt;
  }
  return Claim{std::move(lock), stem, std::move(claim)};
}

void Outbox::RecoverTemp(const std::string& temp, const std::string& stem, PassOutcome& out) const {
  const std::string& folder = config_.folder;
  const std::string name = ReportName(stem);
  auto text = base::ReadWholeFile(PathOf(folder, temp));
  if (!text) {
    Fail(fmt::format("待发队列中的临时文件暂时无法读取 {} {}", temp, text.error().text));
    return;
  }
  if (!Decode(text.value())) {
    SetAside(temp, temp, "write cut short", out);
    return;
  }
  // Written whole and flushed, only its rename was lost: it becomes the
  // report, unless a report of that name is there already.
  std::error_code ec;
  if (std::filesystem::exists(platform::PathFromUtf8(PathOf(folder, name)), ec) || ec) {
    SetAside(temp, temp, "a report of the same name is kept", out);
    return;
  }
  if (!RenameIn(folder, temp, name)) return;  // another pass recovered it
  ++out.recovered;
  Info(fmt::format("待发队列中的临时文件是完整的报告，已恢复 {}", name));
}

PassOutcome Outbox::Pass(net::TransferStop& stop, std::chrono::milliseconds pass_limit) const {
  PassOutcome out;
  const std::string& folder = config_.folder;
  using Steady = std::chrono::steady_clock;
  const Steady::time_point deadline =
      pass_limit > std::chrono::milliseconds::zero() ? Steady::now() + pass_limit : Steady::time_point::max();

  for (const Entry& e : ListEntries(folder)) {
    if (e.kind == Entry::Kind::kTemp && OlderThan(folder, e.name, config_.limits.stale_write)) {
      // A write cut short by a crash; one in progress is left alone.
      RecoverTemp(e.name, e.stem, out);
    } else if (e.kind == Entry::Kind::kForeign) {
      SetAside(e.name, e.name, "unknown name", out);
    }
  }
  std::vector<Entry> candidates;
  for (Entry& e : ListEntries(folder)) {
    // Claims too: the lock tells whether a pass is still sending them.
    if (e.kind == Entry::Kind::kReport || e.kind == Entry::Kind::kClaim) candidates.push_back(std::move(e));
  }
  for (const Entry& e : candidates) {
    if (stop.stopped()) {
      out.abandoned = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    if (left <= std::chrono::milliseconds::zero()) {
      out.out_of_time = true;
      Info(fmt::format("待发队列本轮时间已到，其余报告下次再发 {}", e.name));
      break;
    }
    std::optional<Claim> claim = Take(e.name, e.stem);
    if (!claim) continue;  // another pass has it
    if (!SendClaimed(*claim, std::min(left, config_.limits.send_limit), stop, out)) break;
  }
  return out;
}

bool Outbox::RemoveClaim(const std::string& claim, const std::string& name) const {
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const Status removed = Remove(config_.folder, claim);
    if (removed) return true;
    Fail(fmt::format("待发报告无法删除 {} 第{}次 {}", name, attempt, removed.error().text));
    // A reader holding the file (on Windows a virus scanner, or the support
    // bundle's look at the outbox) is usually done a moment later.
    if (attempt == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool Outbox::SendClaimed(Claim& c, std::chrono::milliseconds limit, net::TransferStop& stop,
                         PassOutcome& out) const {
  const std::string& folder = config_.folder;
  const std::string& claim = c.name;
  const std::string name = ReportName(c.stem);
  auto text = c.lock.ReadAll();
  if (!text) {
    // Perhaps a passing fault of the disk: released as it was, for a later pass.
    RenameIn(folder, claim, name);
    Fail(fmt::format("待发报告暂时无法读取，仍保留 {} {}", name, text.error().text));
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
  if (config_.now() - report.first_try > config_.limits.max_age) {
    RemoveClaim(claim, name);
    ++out.expired;
    Info(fmt::format("待发报告超过30天，已删除 {} 首次提交 {}", name, first));
    return true;
  }

  const SendOutcome sent = SendAgain(report, config_.ca_file, limit, stop);
  if (sent.stopped) {
    // Released as it was: the attempt did not end, so it is not counted.
    RenameIn(folder, claim, name);
    out.abandoned = true;
    Info(fmt::format("程序结束，待发报告本轮中止，仍保留 {}", name));
    return false;
  }
  const int attempt = report.attempts + 1;
  if (sent.status == 200) {
    RemoveClaim(claim, name);
    ++out.delivered;
    Info(fmt::format("待发报告已送达 {} 首次提交 {} 第{}次", name, first, attempt));
    return true;
  }
  if (!Keeps(sent.status)) {
    RemoveClaim(claim, name);
    ++out.refused;
    Fail(fmt::format("待发报告被拒绝，已移出待发队列 {} 状态 {} 第{}次", name, sent.status, attempt));
    return true;
  }
  // Kept for the next pass with one more attempt: the report is written
  // whole under its own name while the claim is still held, then the claim
  // goes (a claim left beside it by a crash is a leftover, see Take).
  report.attempts = attempt;
  if (auto written =
          platform::WriteWholeFile(PathOf(folder, name), Encode(report), platform::FileReaders::OwnerOnly);
      !written) {
    Fail(fmt::format("待发报告次数未能记下 {} {}", name, written.error().text));
    RenameIn(folder, claim, name);
  } else {
    RemoveClaim(claim, name);
  }
  ++out.kept_again;
  if (sent.status == 0) {
    out.no_reply = true;
    Fail(fmt::format("待发报告仍无响应，本轮停止 {} 第{}次 {}", name, attempt, sent.why));
    return false;
  }
  out.in_trouble = true;
  Fail(fmt::format("待发报告再次提交失败，仍保留 {} 状态 {} 第{}次，本轮停止", name, sent.status, attempt));
  return false;
}

}  // namespace pelmo::outbox
