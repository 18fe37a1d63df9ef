/*
 * Lists processes, finds their names and opens one to be ended. ListIds walks a Toolhelp snapshot
 * and keeps the names it saw; Name answers from those first and takes a fresh snapshot only for an
 * id that is not among them, so a name can be as old as the last listing. Open returns an object
 * holding a process handle, which stays tied to one process even if the id is later reused.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "platform/windows/windows_facilities.hpp"

namespace pelmo::platform::win {
namespace {

class WinProcess final : public ProcessHandle {
 public:
  explicit WinProcess(HANDLE h) : h_(h) {}
  // The image of the process this handle holds, whatever the id names now.
  Result<std::string> Name() override {
    std::wstring path(32768, L'\0');
    // Goes in as the buffer's capacity and comes back as the path's length without the null, which
    // the resize below relies on.
    auto size = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(h_.get(), 0, path.data(), &size) == 0) return Error{LastErrorText()};
    path.resize(size);
    const auto slash = path.find_last_of(L"\\/");
    return Narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
  }
  Status Terminate() override {
    // The ended process gets exit code 1. The call does not wait until the process is gone.
    if (::TerminateProcess(h_.get(), 1) == 0) return Error{LastErrorText()};
    return Ok{};
  }

 private:
  Handle h_;
};

// Calls `visit` for each entry of a fresh process snapshot until it returns
// false.
template <class Visit>
Status WalkSnapshot(Visit visit) {
  Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap.valid()) return Error{LastErrorText()};
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  if (::Process32FirstW(snap.get(), &entry) == 0) return Error{LastErrorText()};
  // The first entry is already filled in, so it is visited before the next is fetched.
  do {
    if (!visit(entry)) break;
  } while (::Process32NextW(snap.get(), &entry) != 0);
  return Ok{};
}

}  // namespace

Result<std::vector<std::int32_t>> ToolhelpProcesses::ListIds() {
  std::vector<std::int32_t> ids;
  std::map<std::int32_t, std::string> names;
  auto walked = WalkSnapshot([&](const PROCESSENTRY32W& e) {
    const auto id = static_cast<std::int32_t>(e.th32ProcessID);
    ids.push_back(id);
    names[id] = Narrow(e.szExeFile);
    return true;
  });
  if (!walked) return walked.error();
  // Replaced only after a successful walk; a failed one leaves the earlier names in place.
  listed_names_ = std::move(names);
  return ids;
}

Result<std::string> ToolhelpProcesses::Name(std::int32_t pid) {
  if (auto it = listed_names_.find(pid); it != listed_names_.end()) return it->second;
  std::optional<std::string> name;
  auto walked = WalkSnapshot([&](const PROCESSENTRY32W& e) {
    if (e.th32ProcessID != static_cast<DWORD>(pid)) return true;
    name = Narrow(e.szExeFile);
    return false;
  });
  if (!walked) return walked.error();
  if (!name) return Error{"process not found"};
  return *name;
}

Result<std::unique_ptr<ProcessHandle>> ToolhelpProcesses::Open(std::int32_t pid) {
  // Query and wait as the product asks, and the right to end it, without
  // which TerminateProcess is refused.
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                           static_cast<DWORD>(pid));
  // OpenProcess reports failure as null, not as INVALID_HANDLE_VALUE.
  if (h == nullptr) return Error{LastErrorText()};
  return std::unique_ptr<ProcessHandle>(std::make_unique<WinProcess>(h));
}

std::int32_t ToolhelpProcesses::OwnId() { return static_cast<std::int32_t>(::GetCurrentProcessId()); }

}  // namespace pelmo::platform::win
