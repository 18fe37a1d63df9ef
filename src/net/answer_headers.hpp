// Follows the header blocks curl hands over during one transfer and tells
// when the final answer's headers are complete (redirects being followed and
// 1xx answers are passed over).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace pelmo::net {

class AnswerHeaders {
 public:
  // Feeds one header line as curl delivers it (with its CRLF). Returns true
  // exactly when this line completes the final answer's headers.
  bool Feed(std::string_view line);

  [[nodiscard]] bool final_seen() const { return final_seen_; }
  [[nodiscard]] int status() const { return final_status_; }
  // When the final answer's headers were complete.
  [[nodiscard]] std::chrono::steady_clock::time_point arrived() const { return arrived_; }
  // The final answer's Date header as sent (trimmed); empty when it had none.
  [[nodiscard]] const std::string& date() const { return final_date_; }

 private:
  int block_status_ = 0;
  bool block_location_ = false;
  std::string block_date_;
  std::string final_date_;
  bool final_seen_ = false;
  int final_status_ = 0;
  std::chrono::steady_clock::time_point arrived_{};
};

// True when `text` begins with `prefix`, ASCII letters compared without case
// (header names).
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

}  // namespace pelmo::net
