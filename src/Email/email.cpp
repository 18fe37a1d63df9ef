/*
 * Reads the mail settings from a YAML file into one process-wide record, or writes an empty
 * template when the file is missing. Start drives it: GetEmailConfig reads and decodes the text or
 * creates the file, and the result replaces the record that Conf hands out by reference. Until
 * Start has run, Conf returns a default record. Failures are only printed or logged, so start-up
 * goes on regardless.
 */
#include "Email/email.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/paths.hpp"
#include "base/read_file.hpp"
#include "base/yaml_decode.hpp"
#include "base/yaml_text.hpp"
#include "log/logger.hpp"
#include "platform/file_system.hpp"

namespace pelmo::Email {
namespace {

// The record is built on first use, so Start and Conf may be called in either order.
EmailInfo& ConfStorage() {
  static EmailInfo conf;
  return conf;
}

// Fills `e` field by field from the YAML text. The key names must stay in step with those
// EmailYaml writes, or a created file would not read back.
Status Decode(const std::string& text, EmailInfo& e) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& ex) {
    return Error{fmt::format("yaml: line {}: {}", ex.mark.line + 1, ex.msg)};
  }
  base::YamlDecoder d;
  if (!d.Root(root, "the mail configuration")) return Error{d.error()};
  // An empty document counts as a success and leaves the record at its defaults.
  if (!root.IsDefined() || root.IsNull()) return Ok{};
  d.Text(root, "host", e.Host);
  d.Int64(root, "port", e.Port);
  d.Text(root, "username", e.Username);
  d.Text(root, "password", e.Password);
  d.Text(root, "from", e.From);
  d.Text(root, "alias", e.Alias);
  if (YAML::Node g = d.Record(root, "ErrorAlertGroup", "a mail group"); g.IsMap()) {
    d.Text(g, "to", e.ErrorAlertGroup.To);
    d.Text(g, "cc", e.ErrorAlertGroup.CC);
  }
  if (YAML::Node g = d.Record(root, "ApiTestGroup", "a mail group"); g.IsMap()) {
    d.Text(g, "to", e.ApiTestGroup.To);
    d.Text(g, "cc", e.ApiTestGroup.CC);
  }
  // Checked once at the end, since the decoder keeps its error state across the field reads above.
  if (!d.ok()) return Error{d.error()};
  return Ok{};
}

}  // namespace

std::string EmailYaml(const EmailInfo& e) {
  using base::YamlLine;
  using base::YamlScalar;
  std::string out;
  out += YamlLine(0, "host", YamlScalar(e.Host));
  out += YamlLine(0, "port", std::to_string(e.Port));
  out += YamlLine(0, "username", YamlScalar(e.Username));
  out += YamlLine(0, "password", YamlScalar(e.Password));
  out += YamlLine(0, "from", YamlScalar(e.From));
  out += YamlLine(0, "alias", YamlScalar(e.Alias));
  out += "ErrorAlertGroup:\n";
  out += YamlLine(2, "to", YamlScalar(e.ErrorAlertGroup.To));
  out += YamlLine(2, "cc", YamlScalar(e.ErrorAlertGroup.CC));
  out += "ApiTestGroup:\n";
  out += YamlLine(2, "to", YamlScalar(e.ApiTestGroup.To));
  out += YamlLine(2, "cc", YamlScalar(e.ApiTestGroup.CC));
  return out;
}

EmailLoad GetEmailConfig(const std::string& working_folder) {
  EmailLoad load;
  const std::string path = fmt::format("{}/conf/email.yaml", working_folder);
  if (base::PathExists(path, false)) {
    const Result<std::string> text = base::ReadWholeFile(path);
    if (!text) {
      log::StdOut(fmt::format("err: {}\n", text.error().text));
      return {};
    }
    if (const Status decoded = Decode(text.value(), load.info); !decoded) {
      log::StdOut(fmt::format("err: {}\n", decoded.error().text));
      // Returns `load` with ok still false, along with any fields decoded before the error; Start
      // stores those too.
      return load;
    }
    load.ok = true;
    return load;
  }
  // Binary: every line ends in a line feed on Windows too. A write or close
  // that fails is reported like a failed create, never as a created file.
  if (const Status written = platform::WriteWholeFile(path, EmailYaml(load.info)); !written) {
    log::StdOut(fmt::format("open {}: {}\n", path, written.error().text));
  } else {
    log::StdOut("创建配置文件\n");
  }
  // A freshly created file also leaves ok false, so Start logs its failure line on that first run
  // even when the write succeeded.
  return load;
}

void Start(const std::string& working_folder) {
  EmailLoad load = GetEmailConfig(working_folder);
  ConfStorage() = load.info;
  if (!load.ok) log::StdLog("邮件配置获取失败");
}

const EmailInfo& Conf() { return ConfStorage(); }

}  // namespace pelmo::Email
