#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/windows_facilities.hpp"

namespace pelmo::platform::win {
namespace {

bool IsFile(const std::wstring& path) {
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A process attribute list naming the only handles a child inherits.
class InheritedHandles {
 public:
  InheritedHandles() = default;
  ~InheritedHandles() {
    if (list() != nullptr) ::DeleteProcThreadAttributeList(list());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // The list holds `handles`, which must outlive it.
  Status Make(std::initializer_list<HANDLE> handles) {
    handles_.assign(handles);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (::InitializeProcThreadAttributeList(attrs, 1, 0, &size) == 0) {
      storage_.clear();
      return Error{LastErrorText()};
    }
    if (::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr) == 0) {
      return Error{LastErrorText()};
    }
    return Ok{};
  }
  [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return storage_.empty() ? nullptr : reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<unsigned char> storage_;
  std::vector<HANDLE> handles_;
};

// Everything the pipe's read end gives until the writers are gone.
std::string ReadToEnd(HANDLE read_end) {
  std::string output;
  char buf[4096];
  for (;;) {
    DWORD got = 0;
    if (::ReadFile(read_end, buf, sizeof buf, &got, nullptr) == 0 || got == 0) break;
    output.append(buf, got);
  }
  return output;
}

}  // namespace

Result<std::wstring> ResolveSystemProgram(const std::string& program) {
  if (program.empty()) return Error{"exec: no command"};
  std::wstring name = Widen(program);
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  if (name.find(L'.') == std::wstring::npos) name += L".exe";
  const std::wstring system = SystemFolder();
  if (!system.empty()) {
    for (const std::wstring& dir : {system, system + L"\\wbem"}) {
      std::wstring candidate = dir + L"\\" + name;
      if (IsFile(candidate)) return candidate;
    }
  }
  return Error{"exec: \"" + program + "\": executable file not found in the system folder"};
}

std::wstring QuoteArg(const std::wstring& arg) {
  if (arg.empty()) return L"\"\"";
  if (arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      out.append(slashes, L'\\');
      slashes = 0;
    }
    if (c != L'\\') out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

Result<std::string> PipeRunner::Run(const std::string& program, const std::vector<std::string>& args) {
  auto path = ResolveSystemProgram(program);
  if (!path) return path.error();

  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (::CreatePipe(&r, &w, &inherit, 0) == 0) return Error{"pipe: " + LastErrorText()};
  Handle read_end(r);
  Handle write_end(w);
  // Only the child's end is inherited.
  ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_in.valid()) return Error{"open NUL: " + LastErrorText()};

  std::wstring cmdline = QuoteArg(path.value());
  for (const auto& a : args) cmdline += L" " + QuoteArg(Widen(a));

  // The child inherits exactly its two ends and nothing else the tool holds
  // open (log files, sockets), and gets no console window of its own.
  InheritedHandles inherited;
  if (auto made = inherited.Make({write_end.get(), null_in.get()}); !made) {
    return Error{"exec: \"" + program + "\": " + made.error().text};
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in.get();
  si.StartupInfo.hStdOutput = write_end.get();
  si.StartupInfo.hStdError = write_end.get();
  si.lpAttributeList = inherited.list();
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(path.value().c_str(), cmdline.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr, &si.StartupInfo,
                       &pi) == 0) {
    return Error{"exec: \"" + program + "\": " + LastErrorText()};
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // The child holds its own copies now; closing ours lets the read end see
  // the end of the output when the child (and its children) are done.
  write_end.Reset();
  null_in.Reset();

  // Past the thread's command deadline the process is ended, so that a
  // command that hangs is not left running; the read then sees the end.
  std::atomic<bool> timed_out{false};
  std::thread watcher;
  if (const std::optional<CommandClock::time_point> deadline = CommandDeadline()) {
    watcher = std::thread([&timed_out, handle = process.get(), deadline = *deadline] {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CommandClock::now());
      const DWORD wait_ms = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
      if (::WaitForSingleObject(handle, wait_ms) == WAIT_TIMEOUT) {
        timed_out = true;
        ::TerminateProcess(handle, 1);
      }
    });
  }
  std::string output = ReadToEnd(read_end.get());
  ::WaitForSingleObject(process.get(), INFINITE);
  if (watcher.joinable()) watcher.join();
  if (timed_out) return Error{"ended at its time limit"};
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code) == 0) return Error{"wait: " + LastErrorText()};
  if (code != 0) return Error{"exit status " + std::to_string(code)};
  return output;
}

}  // namespace pelmo::platform::win
