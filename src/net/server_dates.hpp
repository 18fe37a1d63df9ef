// The servers' own time, as the Date header of every answer the tool gets
// tells it, beside the local clock at that moment: what the diagnosis
// compares the computer's clock with.
//
// One process-wide log, written from any thread that reads an answer
// (GET probe, download, POST, report), read by the automatic check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmo::net {

struct ServerDate {
  std::string host;         // the answering URL's host
  std::string date;         // the Date header as sent
  std::int64_t server = 0;  // that date in seconds since 1970 (UTC)
  std::int64_t local = 0;   // the local clock when the answer came, same unit
};

// Keeps the newest answers (a bounded number); an unreadable Date is not kept.
void NoteServerDate(const std::string& url, const std::string& date_value);
// What has been kept since the last Clear, oldest first.
std::vector<ServerDate> ServerDates();
void ClearServerDates();

// The host of `url` as libcurl reads it; empty when it cannot be read.
std::string HostOfUrl(const std::string& url);

// The local clock, in seconds since 1970 (UTC), as the process sees it.
std::int64_t LocalSeconds();

}  // namespace pelmo::net
