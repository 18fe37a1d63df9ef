// The mail configuration "conf/email.yaml": loaded at start-up and kept, but
// nothing in the tool sends mail.
#pragma once

#include <cstdint>
#include <string>

namespace pelmo::Email {

struct ErrorAlertGroup {
  std::string To;  // "to"
  std::string CC;  // "cc"
};

struct ApiTestGroup {
  std::string To;  // "to"
  std::string CC;  // "cc"
};

struct EmailInfo {
  std::string Host;                        // "host"
  std::int64_t Port = 0;                   // "port"
  std::string Username;                    // "username"
  std::string Password;                    // "password"
  std::string From;                        // "from"
  std::string Alias;                       // "alias"
  struct ErrorAlertGroup ErrorAlertGroup;  // "ErrorAlertGroup"
  struct ApiTestGroup ApiTestGroup;        // "ApiTestGroup"
};

// The YAML text of a record, as written into a new file.
std::string EmailYaml(const EmailInfo& info);

struct EmailLoad {
  EmailInfo info;
  bool ok = false;  // true only when the file existed and decoded cleanly
};

// Loads "<working_folder>/conf/email.yaml"; creates it with the empty record
// when it is missing (no folder is created).
EmailLoad GetEmailConfig(const std::string& working_folder);

// The start-up step: loads the file into the module's record and logs
// "邮件配置获取失败" when it was not loaded.
void Start(const std::string& working_folder);

// The loaded record (`conf`); nothing reads it.
const EmailInfo& Conf();

}  // namespace pelmo::Email
