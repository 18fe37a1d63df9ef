#include "net/download.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "log/logger.hpp"
#include "net/request.hpp"
#include "platform/file_system.hpp"

namespace pelmo::net {
namespace {

namespace fs = std::filesystem;

using platform::PathFromUtf8;
using platform::Utf8FromPath;

// Creates `dir` and every missing parent with mode 0755. Failures are left
// for the file open to report.
void MakeFolders(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::exists(dir, ec)) return;
  MakeFolders(dir.parent_path() == dir ? fs::path() : dir.parent_path());
  if (fs::create_directory(dir, ec)) {
    fs::permissions(dir,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
  }
}

struct Transfer {
  const Request* request = nullptr;
  fs::path target;
  std::string target_text;
  std::optional<std::fstream> file;
  std::optional<std::string> open_error;   // the file could not be opened
  std::optional<std::string> write_error;  // writing to it failed
  bool status_rejected = false;
  // Progress of the body: the caller's hook, the bytes written, the length.
  const DownloadProgressFn* progress = nullptr;
  std::uint64_t saved = 0;
  std::int64_t total = -1;
};

void TellProgress(Transfer& t) {
  if (t.progress != nullptr && *t.progress && t.file) (*t.progress)(t.saved, t.total);
}

// Once the final answer's headers are complete: judges the status before
// anything touches the disk, then opens the file.
bool OnFinalHeaders(Transfer* t) {
  if (t->request->status() != 200) {
    t->status_rejected = true;
    return false;
  }
  MakeFolders(t->target.parent_path());
  platform::ClearFileError();
  t->file.emplace(t->target, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!t->file->is_open()) {
    t->open_error = fmt::format("open {}: {}", t->target_text, platform::FileErrorText());
    t->file.reset();
    log::StdOut("<nil> " + *t->open_error + "\n");
    return false;
  }
  // The announced length is known with the headers, before the first piece
  // of the body (curl's pulse may report the open file before that).
  curl_off_t length = -1;
  if (curl_easy_getinfo(t->request->handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
    t->total = length;
  }
  return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->file) return 0;
  platform::ClearFileError();
  t->file->write(data, static_cast<std::streamsize>(n));
  if (!*t->file) {
    t->write_error = fmt::format("write {}: {}", t->target_text, platform::FileErrorText());
    return 0;
  }
  t->saved += n;
  TellProgress(*t);
  return n;
}

// curl's progress pulse: keeps the hook told while the body stalls.
int OnPulse(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  TellProgress(*static_cast<Transfer*>(user));
  return 0;
}

// The download's options on top of the request skeleton. It has no proxy
// of its own: curl takes http_proxy, https_proxy, HTTPS_PROXY, all_proxy and
// no_proxy from the environment. Only the server's answer (or the last
// redirect's) reaches the header tracking; a proxy's "200 Connection
// established" is not one.
Status SetDownloadOptions(Request& request, const DownloadClient& client, const std::string& url, Transfer& t,
                          const DownloadProgressFn& progress) {
  CURL* h = request.handle();
  if (auto set = request.Begin(url, client.ca_file); !set) return set;
  if (auto set = request.TakeRouteFromEnvironment(); !set) return set;
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, client.low_speed_bytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(client.low_speed_time.count()));
  request.OnHeaderLine(
      [&t](std::string_view, bool final_complete) { return !final_complete || OnFinalHeaders(&t); });
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (progress) {
    t.progress = &progress;
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnPulse);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  return Ok{};
}

}  // namespace

Result<std::string> DownloadClient::Download(const std::string& url, const std::string& folder,
                                             const std::string& filename, const DownloadProgressFn& progress,
                                             std::optional<StepEvidence>* stopped) {
  std::lock_guard lock(mutex_);
  CURL* h = easy_.get();
  if (h == nullptr) return Error{"check url : curl_easy_init failed "};
  curl_easy_reset(h);

  Transfer t;
  t.target = (PathFromUtf8(folder) / PathFromUtf8(filename)).lexically_normal().make_preferred();
  t.target_text = Utf8FromPath(t.target);
  Request request(h);
  t.request = &request;
  if (auto set = SetDownloadOptions(request, *this, url, t, progress); !set) {
    return Error{fmt::format("check url : {} ", set.error().text)};
  }

  const CURLcode rc = request.Perform();
  const std::string curl_text = request.CurlText(rc);
  if (stopped != nullptr) *stopped = request.StoppedBefore(rc);
  if (t.status_rejected) return Error{fmt::format("check url : {}", request.status())};
  if (!request.answer().final_seen()) return Error{fmt::format("check url : {} ", curl_text)};
  if (t.open_error) return Error{fmt::format("文件保存出错，检查目录: {}", *t.open_error)};
  if (rc != CURLE_OK) {
    t.file.reset();  // close; the part already written stays
    return Error{fmt::format("文件保存出错: {}", t.write_error ? *t.write_error : curl_text)};
  }
  if (t.file) {
    platform::ClearFileError();
    t.file->flush();
    if (!*t.file) {
      const std::string why = platform::FileErrorText();
      t.file.reset();
      return Error{fmt::format("文件保存出错: write {}: {}", t.target_text, why)};
    }
  }
  std::error_code ec;
  const bool present = fs::exists(t.target, ec);
  t.file.reset();
  if (!present) return Error{fmt::format("文件检测不存在: {}", t.target_text)};
  return t.target_text;
}

}  // namespace pelmo::net
