// What pelmo-lab's backend received: the check reports among its call
// records (backend-calls.jsonl), and the check record inside one.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace pelmo::test {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The clientError calls of the lab whose state folder is `state_dir`, in
// the order received.
inline std::vector<nlohmann::json> ReportsReceived(const std::string& state_dir) {
  std::vector<nlohmann::json> out;
  for (const auto& line : Lines(ReadFile(state_dir + "/backend-calls.jsonl"))) {
    nlohmann::json call = nlohmann::json::parse(line);
    if (call.at("path") == "clientError") out.push_back(call);
  }
  return out;
}

// The check record a report carried (its "error_info" field), or null.
inline nlohmann::json RecordOf(const nlohmann::json& call) {
  for (const auto& field : call.at("form")) {
    if (field.at(0) == "error_info") return nlohmann::json::parse(field.at(1).get<std::string>());
  }
  return nullptr;
}

}  // namespace pelmo::test
