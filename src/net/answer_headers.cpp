#include "net/answer_headers.hpp"

#include <cctype>

namespace pelmo::net {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool AnswerHeaders::Feed(std::string_view line) {
  if (StartsWithNoCase(line, "HTTP/")) {
    block_location_ = false;
    block_status_ = 0;
    block_date_.clear();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      int code = 0;
      for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') break;
        code = code * 10 + (c - '0');
      }
      block_status_ = code;
    }
    return false;
  }
  if (StartsWithNoCase(line, "location:")) {
    // An empty Location is not followed: the 3xx is then the final answer.
    const auto value = line.substr(std::string_view("location:").size());
    block_location_ = value.find_first_not_of(" \t\r\n") != std::string_view::npos;
    return false;
  }
  if (StartsWithNoCase(line, "date:")) {
    std::string_view value = line.substr(std::string_view("date:").size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    block_date_ = std::string(value);
    return false;
  }
  if (line == "\r\n" || line == "\n") {
    if (block_status_ >= 100 && block_status_ < 200) return false;
    const bool followed =
        block_status_ >= 300 && block_status_ < 400 && block_status_ != 304 && block_location_;
    if (followed) return false;
    final_seen_ = true;
    final_status_ = block_status_;
    final_date_ = block_date_;
    arrived_ = std::chrono::steady_clock::now();
    return true;
  }
  return false;
}

}  // namespace pelmo::net
