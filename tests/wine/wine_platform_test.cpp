// Tests of the Windows platform layer on the real Windows API, run under Wine
// (scripts/run-wine-tests). A plain program without a test framework: each
// failed check prints one line; the exit status is the number of failures
// (capped), 0 when all passed.
//
//   PelmoPlatformTest.exe            all tests but the echo runs
//   PelmoPlatformTest.exe proxy      one DisableProxy run; prints "code N"
//   PelmoPlatformTest.exe echo       the echo runs (about 40 s)
//   PelmoPlatformTest.exe facts      the adapter facts of the runner's network
//                                    namespace (PELMO_FACTS_* name what it made)
//
// The program's own name contains "Pelmo", so the process step must spare it
// by its id.
#include <windows.h>
// The ICMP helper API's status codes.
#include <ipexport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/checks/disk_info.hpp"
#include "app/checks/dns_proxy.hpp"
#include "app/checks/dotnet_version.hpp"
#include "app/checks/process_kill.hpp"
#include "app/checks/run_cmd.hpp"
#include "app/core/check_record.hpp"
#include "app/core/services.hpp"
#include "app/core/texts.hpp"
#include "diagnosis/machine_network.hpp"
#include "log/logger.hpp"
#include "platform/append_file.hpp"
#include "platform/digest.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_system.hpp"
#include "platform/icmp.hpp"
#include "platform/network_facts.hpp"
#include "platform/process_env.hpp"
#include "platform/system_facilities.hpp"
#include "platform/user.hpp"
#include "platform/windows/icmp_windows.hpp"
#include "platform/windows/win_util.hpp"

namespace pelmo::wine {
namespace {

int failures = 0;

#define CHECK(cond)                                                 \
  do {                                                              \
    if (!(cond)) {                                                  \
      ++failures;                                                   \
      std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond); \
    }                                                               \
  } while (0)
#define CHECK_EQ(a, b)                                                     \
  do {                                                                     \
    const auto& va = (a);                                                  \
    const auto& vb = (b);                                                  \
    if (!(va == vb)) {                                                     \
      ++failures;                                                          \
      std::printf("FAILED %s:%d: %s == %s\n", __FILE__, __LINE__, #a, #b); \
    }                                                                      \
  } while (0)

const wchar_t* const kInternet = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The handle value the next open would get. Wine (like Windows) hands out the
// lowest free slot, so the same value before and after an operation means it
// closed every key and handle it opened.
std::uintptr_t NextHandleSlot() {
  HANDLE e = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  auto slot = reinterpret_cast<std::uintptr_t>(e);
  ::CloseHandle(e);
  return slot;
}

// The tool-side environment: real facilities, a log file in the temp folder.
struct Env {
  std::unique_ptr<platform::SystemFacilities> os = platform::MakeSystemFacilities();
  std::unique_ptr<log::Loggers> loggers;
  app::CheckRecord record;
  app::Texts texts;
  app::Services services;
  std::string log_path;

  Env() {
    wchar_t tmp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, tmp);
    log_path = platform::win::Narrow(tmp) + "pelmo-wine-test.log";
    auto file = log::OpenLogFile(log_path);
    loggers = log::MakeLoggers(file.value(), file.value());
    services.log = loggers.get();
    services.CheckData = &record;
    services.texts = &texts;
    services.os = os.get();
  }
};

// Sets "ProxyEnable" of the current user's Internet settings; `type` 0 deletes it.
void SetProxyEnable(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ::RegCreateKeyExW(HKEY_CURRENT_USER, kInternet, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (type == 0) {
    ::RegDeleteValueW(key, L"ProxyEnable");
  } else {
    ::RegSetValueExW(key, L"ProxyEnable", 0, type, static_cast<const BYTE*>(data), size);
  }
  ::RegCloseKey(key);
}

// The type and the first 8 bytes of "ProxyEnable".
std::pair<DWORD, std::uint64_t> ReadProxyEnable() {
  HKEY key = nullptr;
  ::RegOpenKeyExW(HKEY_CURRENT_USER, kInternet, 0, KEY_READ, &key);
  DWORD type = 0;
  std::uint64_t value = 0;
  DWORD size = sizeof value;
  ::RegQueryValueExW(key, L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  ::RegCloseKey(key);
  return {type, value};
}

// The failure text of a whole-file write, empty when it succeeded.
std::string WriteError(const std::string& path, std::string_view text) {
  const Status written = platform::WriteWholeFile(path, text);
  return written ? std::string() : written.error().text;
}

void TestProxy() {
  Env env;
  const DWORD one = 1;
  const DWORD zero = 0;
  const DWORD two = 2;
  const std::uint64_t qone = 1;
  const wchar_t text[] = L"1";
  struct Case {
    const char* name;
    DWORD type;
    const void* data;
    DWORD size;
    int code;
    DWORD type_after;
    std::uint64_t value_after;
  };
  const std::vector<Case> cases = {
      {"missing", 0, nullptr, 0, 0, REG_NONE, 0},         {"dword 0", REG_DWORD, &zero, 4, 0, REG_DWORD, 0},
      {"dword 1", REG_DWORD, &one, 4, 200, REG_DWORD, 0}, {"qword 1", REG_QWORD, &qone, 8, 200, REG_DWORD, 0},
      {"dword 2", REG_DWORD, &two, 4, 0, REG_DWORD, 2},   {"text", REG_SZ, text, sizeof text, -1, REG_SZ, 0},
  };
  for (const auto& c : cases) {
    SetProxyEnable(c.type, c.data, c.size);
    const auto before = NextHandleSlot();
    const int code = app::DisableProxy(env.services);
    const auto after = NextHandleSlot();
    std::printf("proxy %-8s code %d\n", c.name, code);
    CHECK_EQ(code, c.code);
    CHECK_EQ(before, after);
    auto [type, value] = ReadProxyEnable();
    if (c.type != 0 && c.type != REG_SZ) {
      CHECK_EQ(type, c.type_after);
      CHECK_EQ(value & 0xFFFFFFFFULL, c.value_after);
    }
    if (c.type == 0) CHECK_EQ(type, DWORD{REG_NONE});
  }
  // A second run after switching off finds it off.
  SetProxyEnable(REG_DWORD, &one, 4);
  CHECK_EQ(app::DisableProxy(env.services), 200);
  CHECK_EQ(app::DisableProxy(env.services), 0);
  SetProxyEnable(0, nullptr, 0);
}

// A facilities wrapper whose .NET framework folder is somewhere else.
class OtherFrameworkFolder final : public platform::SystemFacilities {
 public:
  OtherFrameworkFolder(platform::SystemFacilities& real, std::string folder)
      : real_(real), host_(real.host(), std::move(folder)) {}
  platform::Registry& registry() override { return real_.registry(); }
  platform::Drives& drives() override { return real_.drives(); }
  platform::Processes& processes() override { return real_.processes(); }
  platform::CommandRunner& commands() override { return real_.commands(); }
  platform::HostInfo& host() override { return host_; }

 private:
  class Host final : public platform::HostInfo {
   public:
    Host(platform::HostInfo& real, std::string folder) : real_(real), folder_(std::move(folder)) {}
    Result<platform::MemoryStatus> Memory() override { return real_.Memory(); }
    Result<std::string> EditionName() override { return real_.EditionName(); }
    Result<std::string> HostName() override { return real_.HostName(); }
    int ProcessorCount() override { return real_.ProcessorCount(); }
    Result<std::vector<platform::NetInterface>> Interfaces() override { return real_.Interfaces(); }
    std::optional<std::string> DotNetFrameworkFolder() override { return folder_; }
    Result<std::string> FirmwareUuid() override { return real_.FirmwareUuid(); }
    std::string OsName() override { return real_.OsName(); }
    std::string ArchName() override { return real_.ArchName(); }

   private:
    platform::HostInfo& real_;
    std::string folder_;
  };
  platform::SystemFacilities& real_;
  Host host_;
};

void TestReadOnlyLookups() {
  Env env;
  // The edition from HKEY_LOCAL_MACHINE's 64-bit view.
  auto edition = env.os->host().EditionName();
  CHECK(edition.ok());
  if (edition.ok()) {
    std::printf("edition: %s\n", edition.value().c_str());
    CHECK(edition.value().rfind("Microsoft", 0) == 0);
  }
  // The .NET setup value, read with read access only.
  HKEY key = nullptr;
  ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0,
                    nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  const wchar_t version[] = L"4.8.09037";
  ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
  ::RegCloseKey(key);

  OtherFrameworkFolder elsewhere(*env.os, "C:/no/such/framework");
  app::Services s = env.services;
  s.os = &elsewhere;
  const auto before = NextHandleSlot();
  auto found = app::getDotNetVersion(s);
  CHECK_EQ(before, NextHandleSlot());
  CHECK(found.ok() && found.value() == "4.8.09037");

  // A missing value fails, and the key is still closed.
  auto opened =
      env.os->registry().Open(platform::RegRoot::LocalMachine, app::kDotNetSetupKey, platform::kKeyRead);
  CHECK(opened.ok());
  if (opened.ok()) {
    auto missing = opened.value()->ReadText("NoSuchValue");
    CHECK(!missing.ok());
    auto wrong_type = opened.value()->ReadInteger("Version");
    CHECK(!wrong_type.ok() && wrong_type.error().text == "unexpected key value type");
  }
  opened = Error{"closed"};
  CHECK_EQ(before, NextHandleSlot());

  // The real framework folder: whatever this prefix holds.
  auto real = app::getDotNetVersion(env.services);
  std::printf(".NET: %s\n", real.ok() ? real.value().c_str() : real.error().text.c_str());
}

void TestDrives() {
  Env env;
  auto drives = app::GetDiskInfo(*env.os);
  bool c = false;
  bool z = false;
  for (const auto& d : drives) {
    std::printf("drive %s total %llu free %llu\n", d.Path.c_str(), static_cast<unsigned long long>(d.Total),
                static_cast<unsigned long long>(d.Free));
    c = c || (d.Path == "C:" && d.Total > 0 && d.Free <= d.Total);
    z = z || d.Path == "Z:";
    CHECK(d.Path != "A:" && d.Path != "B:");
  }
  CHECK(c);
  CHECK(z);
  auto none = env.os->drives().FreeSpace("Q:");
  CHECK(!none.ok());
}

// A drive without a medium answers with an error, never with a dialog: the
// process asks for that at start-up, and the survey for its own thread.
void TestCriticalErrorMode() {
  platform::FailCriticalErrorsQuietly();
  CHECK((::GetErrorMode() & SEM_FAILCRITICALERRORS) != 0);
  // The survey's thread mode is its own for the call and given back after.
  std::thread([] {
    ::SetThreadErrorMode(0, nullptr);
    Env env;
    CHECK(!env.os->drives().FreeSpace("A:\\").ok());
    CHECK(::GetThreadErrorMode() == 0);
  }).join();
}

std::wstring HelperPath() {
  wchar_t self[MAX_PATH + 1] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"PelmoWineHelper.exe";
}

void TestProcesses() {
  Env env;
  std::wstring cmd = L"\"" + HelperPath() + L"\" sleep";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  CHECK(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0);
  platform::win::Handle process(pi.hProcess);
  platform::win::Handle thread(pi.hThread);
  // No wait: CreateProcessW returns once the process exists, and the process
  // list names it from then on.

  auto name = env.os->processes().Name(static_cast<std::int32_t>(pi.dwProcessId));
  CHECK(name.ok() && name.value() == "PelmoWineHelper.exe");
  auto own = env.os->processes().Name(env.os->processes().OwnId());
  CHECK(own.ok() && own.value().find("Pelmo") != std::string::npos);

  const auto before = NextHandleSlot();
  auto found = app::GetPid(env.services, "Pelmo");
  CHECK_EQ(before, NextHandleSlot());
  CHECK(found.has_value() && *found == static_cast<std::int32_t>(pi.dwProcessId));
  CHECK_EQ(::WaitForSingleObject(process.get(), 10000), DWORD{WAIT_OBJECT_0});
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  CHECK_EQ(code, DWORD{1});
  // This program (named with "Pelmo") is still running: it spared itself.
  // An id that does not exist cannot be opened.
  CHECK(!app::PidKill(env.services, 0x7ffffff0, "Pelmo"));
}

void TestHost() {
  Env env;
  auto& host = env.os->host();
  auto mem = host.Memory();
  CHECK(mem.ok() && mem.value().total > 0 && mem.value().available <= mem.value().total &&
        mem.value().load <= 100);
  auto name = host.HostName();
  CHECK(name.ok() && !name.value().empty());
  CHECK(host.ProcessorCount() >= 1);
  auto ifaces = host.Interfaces();
  CHECK(ifaces.ok());
  if (ifaces.ok()) {
    for (const auto& i : ifaces.value())
      std::printf("interface %s (%zu address bytes)\n", i.name.c_str(), i.hardware.size());
  }
  CHECK_EQ(host.OsName(), std::string("windows"));
  CHECK_EQ(host.ArchName(), std::string("amd64"));
  auto home = platform::UserHomeDir();
  CHECK(home.has_value() && !home->empty());
  if (home) std::printf("profile: %s\n", home->c_str());
}

// A command that hangs (a wmic that never answers) is ended at its thread's
// deadline, not left running.
void TestCommandEndedAtItsDeadline() {
  Env env;
  const std::string helper = platform::win::Narrow(HelperPath());
  const auto started = std::chrono::steady_clock::now();
  Result<std::string> out = Error{""};
  {
    const platform::ScopedCommandDeadline limit(started + std::chrono::milliseconds(500));
    out = env.os->commands().Run(helper, {"sleep"});
  }
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  CHECK(!out.ok() && out.error().text == "ended at its time limit");
  CHECK(took < std::chrono::seconds(30));
  std::printf("hanging command ended after %lld ms\n", static_cast<long long>(took.count()));
}

void TestCommands() {
  Env env;
  const std::string helper = platform::win::Narrow(HelperPath());
  auto before = NextHandleSlot();
  auto mixed = app::RunCmd(*env.os, helper, {"mixed"});
  CHECK_EQ(before, NextHandleSlot());
  // Both streams in the order written, through one pipe (the C runtime
  // writes text-mode line ends).
  CHECK(mixed.ok() && mixed.value() == "out1\r\nerr\r\nout2");
  if (mixed.ok()) std::printf("mixed: %zu bytes\n", mixed.value().size());
  auto failed = app::RunCmd(*env.os, helper, {"exit3"});
  CHECK(!failed.ok() && failed.error().text == "exit status 3");
  auto args = app::RunCmd(*env.os, helper, {"echoargs", "a b", "", "q\"x", "tail\\", "c:\\dir x\\"});
  CHECK(args.ok() && args.value() == "[a b][][q\"x][tail\\][c:\\dir x\\]");
  if (args.ok()) std::printf("args: %s\n", args.value().c_str());

  // ipconfig comes from the system folder, never from the working folder,
  // even when a file of that name is planted there.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pelmo-planted";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(HelperPath(), dir / "ipconfig.exe",
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto flushed = app::RunCmd(*env.os, "ipconfig", {"/flushdns"});
  const bool dns = app::DNSFlush(env.services);
  std::filesystem::current_path(old);
  std::printf("ipconfig /flushdns: %s\n",
              flushed.ok() ? flushed.value().c_str() : flushed.error().text.c_str());
  CHECK(!(flushed.ok() && flushed.value() == "planted"));
  // Wine's ipconfig does not know /flushdns and ends with status 1.
  CHECK(!flushed.ok() && flushed.error().text == "exit status 1");
  CHECK(!dns);
  CHECK(env.record.Text("DNS_Clear") == std::optional<std::string>("未通过"));
  auto missing = app::RunCmd(*env.os, "pelmo-no-such-program", {});
  CHECK(!missing.ok() && missing.error().text.rfind("exec: ", 0) == 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The child started by the command runner gets its two pipe ends and
// nothing else: an inheritable handle of ours is not valid in it.
void TestCommandsInheritNothingElse() {
  Env env;
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  platform::win::Handle event(::CreateEventW(&inherit, FALSE, FALSE, nullptr));
  CHECK(event.valid());
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event.get()));
  auto probed = app::RunCmd(*env.os, platform::win::Narrow(HelperPath()), {"handle", value});
  CHECK(probed.ok() && probed.value() == "not inherited");
  if (probed.ok()) std::printf("handle %s in the child: %s\n", value.c_str(), probed.value().c_str());
}

// Paths are UTF-8 inside the tool and UTF-16 at the system: folders and files
// with Chinese names and blanks are made and read back under their real
// names (also when listed), written bytes stay as given (no CR added), and
// error texts are UTF-8.
void TestUtf8Paths() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  const std::string root = platform::Utf8FromPath(base) + "\\路径 测试";
  const std::string folder = root + "\\Desktop/Pelmo检测/logs";
  std::error_code ec;
  std::filesystem::create_directories(platform::PathFromUtf8(folder), ec);
  CHECK(!ec);
  const std::wstring wide_folder =
      base.wstring() + L"\\\u8def\u5f84 \u6d4b\u8bd5\\Desktop\\Pelmo\u68c0\u6d4b\\logs";
  const DWORD attrs = ::GetFileAttributesW(wide_folder.c_str());
  CHECK(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0);

  const std::string file = folder + "/config.yaml";
  CHECK_EQ(WriteError(file, "a: 1\nb: 检测\n"), std::string());
  std::string back;
  if (auto f = platform::OpenFile(file, "rb")) {
    char buf[64];
    back.assign(buf, std::fread(buf, 1, sizeof buf, f.get()));
  }
  CHECK_EQ(back, std::string("a: 1\nb: 检测\n"));
  // A listing gives UTF-8 names, and the kinds come with it.
  auto listed = platform::ListFolder(root + "\\Desktop");
  CHECK(listed.size() == 1 && listed[0].name == "Pelmo检测" && listed[0].is_folder);
  listed = platform::ListFolder(folder);
  CHECK(listed.size() == 1 && listed[0].name == "config.yaml" && !listed[0].is_folder);
  CHECK(platform::ListFolder(root + "\\无此目录").empty());
  // A failed open names the reason; the folder does not exist.
  CHECK(!WriteError(root + "\\无此目录\\x.yaml", "x").empty());

  // Environment values round-trip in UTF-8, whatever the ANSI code page.
  platform::SetEnv("PELMO_WINE_TEST", "C:\\Users\\张三\\3.ttf");
  CHECK(platform::GetEnv("PELMO_WINE_TEST") == std::optional<std::string>("C:\\Users\\张三\\3.ttf"));
  CHECK(!platform::GetEnv("PELMO_WINE_TEST_UNSET").has_value());

  // A system error text arrives as valid UTF-8 (FormatMessageW, converted).
  const std::string text =
      platform::ErrorCodeText(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
  CHECK(!text.empty() &&
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0) > 0);
  std::filesystem::remove_all(platform::PathFromUtf8(root), ec);
}

// File errors speak the system's words (FormatMessageW), not the C
// runtime's: a file held open without sharing, a folder that is missing.
// The texts are compared with the system's own for the code, whatever
// language or wording this system has.
void TestFileErrorTexts() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / L"pelmo-file-errors";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  const std::string folder = platform::Utf8FromPath(dir);
  const std::string held = folder + "\\VeltraClient_1.1.4.exe";
  const std::string sharing = platform::win::ErrorText(ERROR_SHARING_VIOLATION);
  const std::string no_path = platform::win::ErrorText(ERROR_PATH_NOT_FOUND);
  CHECK(sharing != "Permission denied" && no_path != "No such file or directory");

  platform::win::Handle lock(::CreateFileW(platform::win::Widen(held).c_str(), GENERIC_READ | GENERIC_WRITE,
                                           0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  CHECK(lock.valid());
  // The download's way of opening its target (an fstream), the YAML files'
  // (fopen) and the logs' (the runtime's open).
  platform::ClearFileError();
  std::fstream stream(platform::PathFromUtf8(held),
                      std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  CHECK(!stream.is_open());
  CHECK_EQ(platform::FileErrorText(), sharing);
  platform::ClearFileError();
  CHECK(!platform::OpenFile(held, "rb"));
  CHECK_EQ(platform::FileErrorText(), sharing);
  auto log_file = platform::AppendFile::Open(held);
  CHECK(!log_file.ok() && log_file.error().text == "open " + held + ": " + sharing);
  // The rename over a held target fails with the system's text; the
  // temporary file goes again and the target keeps its (empty) content.
  const std::string replaced = WriteError(held, "new");
  CHECK(!replaced.empty() && replaced != "Permission denied");
  std::printf("replacing a held file: %s\n", replaced.c_str());
  lock.Reset();
  CHECK_EQ(platform::ListFolder(folder).size(), std::size_t{1});
  CHECK_EQ(std::filesystem::file_size(platform::PathFromUtf8(held), ec), std::uintmax_t{0});

  // A missing "conf" folder.
  const std::string missing = folder + "/conf/email.yaml";
  CHECK_EQ(WriteError(missing, "host: \"\"\n"), no_path);
  platform::ClearFileError();
  CHECK(!platform::OpenFile(missing, "rb"));
  const std::string read_text = platform::FileErrorText();
  CHECK(read_text == no_path || read_text == platform::win::ErrorText(ERROR_FILE_NOT_FOUND));
  auto missing_log = platform::AppendFile::Open(missing);
  CHECK(!missing_log.ok() && missing_log.error().text == "open " + missing + ": " + no_path);
  std::filesystem::remove_all(dir, ec);
}

// Atomic replacement: the target is renamed over (its old content gone
// whole), and nothing but the target is left in the folder.
void TestWholeFileReplace() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / L"pelmo-whole-file";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  const std::string target = platform::Utf8FromPath(dir) + "/config.yaml";
  CHECK_EQ(WriteError(target, std::string(100000, 'a')), std::string());
  CHECK_EQ(WriteError(target, "b\n"), std::string());
  std::string back;
  if (auto f = platform::OpenFile(target, "rb")) {
    char buf[64];
    back.assign(buf, std::fread(buf, 1, sizeof buf, f.get()));
  }
  CHECK_EQ(back, std::string("b\n"));
  CHECK_EQ(platform::ListFolder(platform::Utf8FromPath(dir)).size(), std::size_t{1});
  std::filesystem::remove_all(dir, ec);
}

// The outbox's claim lock: held per handle (a second handle of the same
// process is refused), no bar to reading, renaming or removing the file, and
// free again once its handle is closed.
void TestFileLock() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / L"pelmo-file-lock";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  const std::string folder = platform::Utf8FromPath(dir);
  const std::string first = folder + "/a.report";
  const std::string claim = folder + "/a.claim";
  CHECK_EQ(WriteError(first, "kept"), std::string());
  {
    platform::LockedFile held = platform::LockedFile::TryLock(first);
    CHECK(held.locked());
    CHECK(platform::LockedFile::TryLock(first).outcome() == platform::LockedFile::Outcome::kBusy);
    std::string back;
    if (auto f = platform::OpenFile(first, "rb")) {
      char buf[16];
      back.assign(buf, std::fread(buf, 1, sizeof buf, f.get()));
    }
    CHECK_EQ(back, std::string("kept"));
    std::filesystem::rename(platform::PathFromUtf8(first), platform::PathFromUtf8(claim), ec);
    CHECK(!ec);
    CHECK(held.Names(claim));
    CHECK(held.ReadAll().ok() && held.ReadAll().value() == "kept");
    CHECK(platform::LockedFile::TryLock(claim).outcome() == platform::LockedFile::Outcome::kBusy);
    // A newer file under the old name is not the locked one.
    CHECK_EQ(WriteError(first, "newer"), std::string());
    CHECK(!held.Names(first));
  }
  CHECK(platform::LockedFile::TryLock(claim).locked());
  {
    platform::LockedFile held = platform::LockedFile::TryLock(claim);
    std::filesystem::remove(platform::PathFromUtf8(claim), ec);
    CHECK(!ec);
  }
  CHECK(platform::LockedFile::TryLock(claim).outcome() == platform::LockedFile::Outcome::kGone);
  std::filesystem::remove_all(dir, ec);
}

// The process step under a listing that is out of date: it names a running
// helper "Pelmo.exe" (as if a product process had ended and its id gone to
// this program, a copy of the helper called Stranger.exe). The name read
// through the opened handle spares it.
class StaleListing final : public platform::Processes {
 public:
  StaleListing(platform::Processes& real, std::int32_t pid) : real_(real), pid_(pid) {}
  Result<std::vector<std::int32_t>> ListIds() override { return std::vector<std::int32_t>{pid_}; }
  Result<std::string> Name(std::int32_t) override { return std::string("Pelmo.exe"); }
  Result<std::unique_ptr<platform::ProcessHandle>> Open(std::int32_t pid) override { return real_.Open(pid); }
  std::int32_t OwnId() override { return real_.OwnId(); }

 private:
  platform::Processes& real_;
  std::int32_t pid_;
};

class StaleFacilities final : public platform::SystemFacilities {
 public:
  StaleFacilities(platform::SystemFacilities& real, std::int32_t pid)
      : real_(real), listing_(real.processes(), pid) {}
  platform::Registry& registry() override { return real_.registry(); }
  platform::Drives& drives() override { return real_.drives(); }
  platform::Processes& processes() override { return listing_; }
  platform::CommandRunner& commands() override { return real_.commands(); }
  platform::HostInfo& host() override { return real_.host(); }

 private:
  platform::SystemFacilities& real_;
  StaleListing listing_;
};

void TestProcessVerifiedThroughItsHandle() {
  Env env;
  const std::wstring helper = HelperPath();
  const std::wstring stranger = helper.substr(0, helper.find_last_of(L"\\/") + 1) + L"Stranger.exe";
  CHECK(::CopyFileW(helper.c_str(), stranger.c_str(), FALSE) != 0);
  std::wstring cmd = L"\"" + stranger + L"\" sleep";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  CHECK(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0);
  platform::win::Handle process(pi.hProcess);
  platform::win::Handle thread(pi.hThread);
  auto opened = env.os->processes().Open(static_cast<std::int32_t>(pi.dwProcessId));
  CHECK(opened.ok());
  if (opened.ok()) {
    auto name = opened.value()->Name();
    CHECK(name.ok() && name.value() == "Stranger.exe");
  }
  StaleFacilities stale(*env.os, static_cast<std::int32_t>(pi.dwProcessId));
  app::Services s = env.services;
  s.os = &stale;
  (void)app::GetPid(s, "Pelmo");
  CHECK_EQ(::WaitForSingleObject(process.get(), 500), DWORD{WAIT_TIMEOUT});
  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 5000);
  ::DeleteFileW(stranger.c_str());
}

// The signature digest through CNG: RFC 1321's test values.
void TestMd5() {
  auto hex = [](std::string_view in) {
    auto d = platform::Md5(in);
    std::string out;
    if (!d) return out;
    for (unsigned char b : *d) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
    return out;
  };
  CHECK_EQ(hex(""), std::string("d41d8cd98f00b204e9800998ecf8427e"));
  CHECK_EQ(hex("abc"), std::string("900150983cd24fb0d6963f7d28e17f72"));
  CHECK_EQ(hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
           std::string("57edf4a22be3c955ac49da2e2107b67a"));
}

// The echo facility on the ICMP helper API, with the probe's own parameters
// (5 requests 1 s apart, 10 s limit, TTL 64, the run's echo data).
void TestEchoAnswered() {
  auto echo = platform::MakeIcmpEcho();
  const auto start = std::chrono::steady_clock::now();
  auto v4 = echo->Run("127.0.0.1", platform::EchoParams{});
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("echo 127.0.0.1: sent %d received %d duplicates %d in %lld ms%s%s\n", v4.stats.sent,
              v4.stats.received, v4.stats.duplicates, static_cast<long long>(ms.count()),
              v4.error ? " error: " : "", v4.error ? v4.error->text.c_str() : "");
  // Every request answered: the run ends after the fifth reply, about 4 s.
  CHECK(!v4.error && v4.stats.sent == 5 && v4.stats.received == 5 && v4.stats.duplicates == 0);
  CHECK(ms.count() >= 3900 && ms.count() < 6000);

  auto unresolved = echo->Run("no-such-host.invalid", platform::EchoParams{});
  CHECK(unresolved.error.has_value() && unresolved.stats.sent == 0);
}

// PELMO_SILENT_HOST (set by the runner inside its network namespace) never
// answers: all 5 requests go out, none is counted, the run takes the whole
// 10 s and ends without an error.
void TestEchoSilent() {
  auto silent = platform::GetEnv("PELMO_SILENT_HOST");
  if (!silent || silent->empty()) return;
  auto echo = platform::MakeIcmpEcho();
  const auto start = std::chrono::steady_clock::now();
  auto none = echo->Run(*silent, platform::EchoParams{});
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("echo %s: sent %d received %d in %lld ms%s%s\n", silent->c_str(), none.stats.sent,
              none.stats.received, static_cast<long long>(ms.count()), none.error ? " error: " : "",
              none.error ? none.error->text.c_str() : "");
  CHECK(!none.error && none.stats.sent == 5 && none.stats.received == 0);
  CHECK(ms.count() >= 9900 && ms.count() < 11000);
}

// An echo request writes only into memory the run owns, also when it
// finishes after its sending call has returned: blocks the process heap hands
// out while requests are in flight keep every byte. (The event form of the
// helper API under Wine writes a late request's status into a released heap
// block; this caught that.)
void TestEchoLeavesHeapAlone() {
  auto target = platform::ResolveEchoTarget("127.0.0.1");
  CHECK(target.ok());
  if (!target.ok()) return;
  const platform::EchoIdentity who = platform::RandomEchoIdentity();
  int answered = 0;
  int written = 0;
  for (int round = 0; round < 100; ++round) {
    auto socket = platform::OpenEchoSocket(target.value(), platform::EchoParams{});
    CHECK(socket.ok());
    if (!socket.ok()) return;
    CHECK(socket.value()->Send(platform::BuildEchoRequest(false, who, 0, 0)).ok());
    std::vector<std::pair<unsigned char*, SIZE_T>> blocks;
    for (SIZE_T size = 0x40; size <= 0xc0; size += 8) {
      auto* block = static_cast<unsigned char*>(::HeapAlloc(::GetProcessHeap(), 0, size));
      std::memset(block, 0xAA, size);
      blocks.emplace_back(block, size);
    }
    auto got = socket.value()->Receive(std::chrono::milliseconds(2000));
    if (got.ok() && got.value() && !got.value()->empty()) ++answered;
    ::Sleep(5);
    for (const auto& [block, size] : blocks) {
      if (std::any_of(block, block + size, [](unsigned char b) { return b != 0xAA; })) ++written;
      ::HeapFree(::GetProcessHeap(), 0, block);
    }
  }
  std::printf("echo heap: %d of 100 requests answered, %d foreign heap blocks written\n", answered, written);
  CHECK(answered == 100);
  CHECK_EQ(written, 0);
}

// IPv6 loopback through Icmp6SendEcho2, as far as this system supports it:
// on Windows every request is answered; where the system refuses ICMPv6
// echo (Wine), the run ends with that refusal and counts nothing.
void TestEchoV6() {
  auto echo = platform::MakeIcmpEcho();
  const auto start = std::chrono::steady_clock::now();
  auto v6 = echo->Run("::1", platform::EchoParams{});
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("echo ::1: sent %d received %d in %lld ms%s%s\n", v6.stats.sent, v6.stats.received,
              static_cast<long long>(ms.count()), v6.error ? " error: " : "",
              v6.error ? v6.error->text.c_str() : "");
  const bool answered = !v6.error && v6.stats.sent == 5 && v6.stats.received == 5;
  const bool refused =
      v6.error.has_value() && v6.stats.received == 0 &&
      (v6.error->text.rfind("Icmp6CreateFile: ", 0) == 0 || v6.error->text.rfind("Icmp6SendEcho2: ", 0) == 0);
  CHECK(answered || refused);
}

// ---- Echo requests that end with a given status ---------------------------

// What the hook of the echo requests does: from request number `forced_from`
// of a run on (counting from 0), end with `forced_status` at once; the
// requests before it make the real call.
std::atomic<DWORD> forced_status{0};
std::atomic<int> forced_from{0};
std::atomic<int> calls{0};

DWORD ForcedStatus(const std::function<DWORD()>& send) {
  if (calls++ < forced_from.load()) return send();
  ::SetLastError(forced_status.load());
  return 0;
}

// The statuses of a machine without network, forced (Wine cannot produce
// them: with no interface up, its requests still wait and end in
// IP_REQ_TIMED_OUT). A first request that could not be sent ends the run at
// once with "IcmpSendEcho2: <text>" (one request out, not five); a timeout
// or an answer from the network in the host's place is only "no echo" and
// the run goes on; any status of a later request is "no echo" too. Shorter
// spacing and limit than the probe's, so the runs that go on end soon; the
// spacing stays well above the receive side's 100 ms wait, so a run that
// ends at once has sent only its first request.
void TestEchoStatuses() {
  const platform::win::EchoSendHook before = platform::win::ReplaceEchoSendHook(&ForcedStatus);
  platform::EchoParams quick;
  quick.interval = std::chrono::milliseconds(400);
  quick.limit = std::chrono::milliseconds(2000);
  struct Case {
    const char* name;
    DWORD status;
    int from;       // the first request that gets the status
    bool ends_run;  // with an error, after one request
  };
  const Case cases[] = {
      {"IP_GENERAL_FAILURE", IP_GENERAL_FAILURE, 0, true},
      {"IP_NO_RESOURCES", IP_NO_RESOURCES, 0, true},
      {"IP_HW_ERROR", IP_HW_ERROR, 0, true},
      {"IP_BAD_REQ", IP_BAD_REQ, 0, true},
      {"IP_BUF_TOO_SMALL", IP_BUF_TOO_SMALL, 0, true},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, 0, true},
      {"IP_REQ_TIMED_OUT", IP_REQ_TIMED_OUT, 0, false},
      {"IP_DEST_HOST_UNREACHABLE", IP_DEST_HOST_UNREACHABLE, 0, false},
      {"IP_DEST_PORT_UNREACHABLE", IP_DEST_PORT_UNREACHABLE, 0, false},
      {"IP_TTL_EXPIRED_TRANSIT", IP_TTL_EXPIRED_TRANSIT, 0, false},
      {"IP_PARAM_PROBLEM", IP_PARAM_PROBLEM, 0, false},
      {"IP_SOURCE_QUENCH", IP_SOURCE_QUENCH, 0, false},
      {"IP_GENERAL_FAILURE on the second request", IP_GENERAL_FAILURE, 1, false},
  };
  auto echo = platform::MakeIcmpEcho();
  for (const Case& c : cases) {
    forced_status = c.status;
    forced_from = c.from;
    calls = 0;
    auto out = echo->Run("127.0.0.1", quick);
    std::printf("echo with %s: sent %d received %d%s%s\n", c.name, out.stats.sent, out.stats.received,
                out.error ? " error: " : "", out.error ? out.error->text.c_str() : "");
    if (c.ends_run) {
      CHECK(out.error.has_value() && out.error->text.rfind("IcmpSendEcho2: ", 0) == 0);
      CHECK_EQ(out.stats.sent, 1);
      CHECK_EQ(out.stats.received, 0);
    } else {
      CHECK(!out.error.has_value());
      CHECK_EQ(out.stats.sent, 5);
      CHECK_EQ(out.stats.received, c.from);  // the real requests to 127.0.0.1 are answered
    }
  }
  platform::win::ReplaceEchoSendHook(before);
}

// The system UUID from the firmware's SMBIOS table, which the snapshot
// falls back on when wmic is missing or fails (as under Wine): upper-case
// 8-4-4-4-12 hex, the same at every read, and the registry handle count
// unchanged.
void TestFirmwareUuid() {
  Env env;
  const auto before = NextHandleSlot();
  auto first = env.os->host().FirmwareUuid();
  auto second = env.os->host().FirmwareUuid();
  CHECK_EQ(before, NextHandleSlot());
  std::printf("firmware UUID: %s\n", first.ok() ? first.value().c_str() : first.error().text.c_str());
  CHECK(first.ok() && second.ok() && first.value() == second.value());
  if (first.ok()) {
    const std::string& u = first.value();
    bool shape = u.size() == 36;
    for (std::size_t i = 0; shape && i < u.size(); ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      shape = dash ? u[i] == '-' : ((u[i] >= '0' && u[i] <= '9') || (u[i] >= 'A' && u[i] <= 'F'));
    }
    CHECK(shape);
  }
  // wmic, the first source, fails here: the snapshot needs the table.
  auto wmic = app::RunCmd(*env.os, "wmic", {"csproduct", "get", "uuid"});
  std::printf("wmic csproduct get uuid: %s\n", wmic.ok() ? "answered" : wmic.error().text.c_str());
}

// GetAdaptersAddresses in the runner's namespace: one veth adapter with the
// addresses, default gateway and DNS server PELMO_FACTS_ADDRESS,
// PELMO_FACTS_GATEWAY and PELMO_FACTS_DNS name (or, with PELMO_FACTS_GATEWAY
// empty, the link-local PELMO_FACTS_ADDRESS alone), and the loopback. The
// machine-network finder draws its conclusion from them: PELMO_FACTS_VERDICT
// ("" for none).
void TestNetworkFacts() {
  const std::string address = platform::GetEnv("PELMO_FACTS_ADDRESS").value_or("");
  const std::string gateway = platform::GetEnv("PELMO_FACTS_GATEWAY").value_or("");
  const std::string dns = platform::GetEnv("PELMO_FACTS_DNS").value_or("");
  const std::string verdict = platform::GetEnv("PELMO_FACTS_VERDICT").value_or("");
  auto adapters = platform::ListAdapterFacts();
  CHECK(adapters.ok());
  if (!adapters) return;
  net::MachineNetworkFacts facts;
  facts.adapters = adapters.value();
  const platform::AdapterFacts* found = nullptr;
  bool loopback = false;
  for (const auto& a : facts.adapters) {
    std::printf("adapter %s:%s%s%s addresses", a.name.c_str(), a.up ? " up" : " down",
                a.loopback ? " loopback" : "", a.tunnel ? " tunnel" : "");
    for (const auto& x : a.addresses) std::printf(" %s", x.c_str());
    std::printf("; gateways");
    for (const auto& x : a.gateways) std::printf(" %s", x.c_str());
    std::printf("; dns");
    for (const auto& x : a.dns_servers) std::printf(" %s", x.c_str());
    std::printf("\n");
    loopback = loopback || a.loopback;
    if (std::find(a.addresses.begin(), a.addresses.end(), address) != a.addresses.end()) found = &a;
    for (const auto& x : a.dns_servers) {
      if (std::find(facts.dns_servers.begin(), facts.dns_servers.end(), x) == facts.dns_servers.end())
        facts.dns_servers.push_back(x);
    }
  }
  CHECK(loopback);
  CHECK(found != nullptr);
  if (found == nullptr) return;
  CHECK(found->up);
  CHECK(!found->loopback);
  if (!gateway.empty()) {
    CHECK(std::find(found->gateways.begin(), found->gateways.end(), gateway) != found->gateways.end());
    CHECK(std::find(found->dns_servers.begin(), found->dns_servers.end(), dns) != found->dns_servers.end());
  } else {
    CHECK(found->gateways.empty());
  }
  std::string codes;
  for (const auto& v : diagnosis::FindMachineNetworkFaults(facts))
    codes += (codes.empty() ? "" : ",") + v.code;
  std::printf("verdicts: %s\n", codes.empty() ? "none" : codes.c_str());
  CHECK_EQ(codes, verdict);
}

void TestEcho() {
  TestEchoAnswered();
  TestEchoSilent();
  TestEchoV6();
  TestEchoStatuses();
  TestEchoLeavesHeapAlone();
}

}  // namespace
}  // namespace pelmo::wine

int main(int argc, char** argv) {
  using namespace pelmo::wine;
  if (argc > 1 && std::string(argv[1]) == "proxy") {
    Env env;
    std::printf("code %d\n", pelmo::app::DisableProxy(env.services));
    return 0;
  }
  const std::vector<std::pair<const char*, std::function<void()>>> tests = {
      {"proxy", TestProxy},
      {"read-only lookups", TestReadOnlyLookups},
      {"drives", TestDrives},
      {"critical error mode", TestCriticalErrorMode},
      {"processes", TestProcesses},
      {"host", TestHost},
      {"commands", TestCommands},
      {"command handles", TestCommandsInheritNothingElse},
      {"command ended at its deadline", TestCommandEndedAtItsDeadline},
      {"utf-8 paths", TestUtf8Paths},
      {"md5", TestMd5},
      {"firmware uuid", TestFirmwareUuid},
      {"file error texts", TestFileErrorTexts},
      {"whole-file replace", TestWholeFileReplace},
      {"file lock", TestFileLock},
      {"process verified through its handle", TestProcessVerifiedThroughItsHandle},
  };
  if (argc > 1 && std::string(argv[1]) == "facts") {
    TestNetworkFacts();
    std::printf("%d failure(s)\n", failures);
    return failures;
  }
  if (argc > 1 && std::string(argv[1]) == "echo") {
    TestEcho();
    std::printf("%d failure(s)\n", failures);
    return failures;
  }
  for (const auto& [name, run] : tests) {
    const int before = failures;
    run();
    std::printf("%s %s\n", failures == before ? "PASS" : "FAIL", name);
  }
  std::printf("%d failure(s)\n", failures);
  return failures > 100 ? 100 : failures;
}
