/*
 * Loads the YAML configuration below the working folder, or writes a first one when none exists.
 * GetConfig drives it: an existing file goes through ReadWholeFile and DecodeConfig into a blank
 * Config, while a missing one is written from InitialConfig through ConfigYaml. The two routes do
 * not mix: initial values are not merged into a file that was read, so a key absent there stays
 * empty. ConfigYaml and DecodeConfig each spell out the keys, so a new field needs a line in both.
 */
#include "base/config.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/paths.hpp"
#include "base/read_file.hpp"
#include "base/yaml_decode.hpp"
#include "base/yaml_text.hpp"
#include "log/logger.hpp"
#include "platform/file_system.hpp"

namespace pelmo::base {
// Fields not set here keep their defaults, so the flags are false and LogPath is empty. For the
// home "/home/u", SavePath becomes "/home/u/logs".
Config InitialConfig(const std::string& server_address, const std::string& user_home) {
  Config c;
  c.Listen = ":9992";
  c.ServerAdress = server_address;
  c.SavePath = user_home + "/logs";
  c.Lang = "en";
  c.SocketConf = {server_address, "8000"};
  c.Upgrade = fmt::format("http://{}:9992", server_address);
  return c;
}

std::string ConfigYaml(const Config& c) {
  // YamlScalar makes strings read back as strings: the port "8000" gets quotes because it looks
  // like a number, while ":9992" stays plain.
  auto text = [](const std::string& s) { return YamlScalar(s); };
  // Booleans go out bare, since YamlScalar would quote "true" as a reserved word.
  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  std::string out;
  out += YamlLine(0, "listen", text(c.Listen));
  out += YamlLine(0, "ServerAdress", text(c.ServerAdress));
  out += YamlLine(0, "SavePath", text(c.SavePath));
  out += YamlLine(0, "LogPath", text(c.LogPath));
  out += YamlLine(0, "WebRun", flag(c.WebRun));
  out += YamlLine(0, "NetRun", flag(c.NetRun));
  out += YamlLine(0, "AutoOpen", flag(c.AutoOpen));
  out += YamlLine(0, "IsServer", flag(c.IsServer));
  out += YamlLine(0, "bowls", flag(c.Boll));
  if (c.StrSlice.empty()) {
    // The explicit "[]" keeps this a list; a bare "strslice:" would read back as null.
    out += YamlLine(0, "strslice", "[]");
  } else {
    out += "strslice:\n";
    for (const auto& s : c.StrSlice) out += "- " + text(s) + "\n";
  }
  if (c.Auth.empty()) {
    out += YamlLine(0, "auth", "[]");
  } else {
    out += "auth:\n";
    for (const auto& u : c.Auth) {
      out += "- id: " + text(u.Id) + "\n";
      // Two spaces line these keys up with "id" after its "- ", which puts them in the same user's
      // map.
      out += YamlLine(2, "password", text(u.Password));
      if (u.Roles.empty()) {
        out += YamlLine(2, "roles", "[]");
      } else {
        out += "  roles:\n";
        for (const auto& r : u.Roles) out += "  - " + text(r) + "\n";
      }
    }
  }
  if (c.KeyMap.empty()) {
    out += YamlLine(0, "keymap", "{}");
  } else {
    out += "keymap:\n";
    for (const auto& [k, v] : c.KeyMap) out += YamlLine(2, YamlScalar(k), text(v));
  }
  out += YamlLine(0, "lang", text(c.Lang));
  out += "SocketConf:\n";
  out += YamlLine(2, "ip", text(c.SocketConf.IP));
  out += YamlLine(2, "port", text(c.SocketConf.Port));
  out += YamlLine(0, "PicSavePath", text(c.PicSavePath));
  out += YamlLine(0, "upgrade", text(c.Upgrade));
  return out;
}

// Fills c in place without clearing it first. The lists are appended to, so the caller must pass a
// blank record.
Status DecodeConfig(const std::string& text, Config& c) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    // yaml-cpp counts lines from zero, people from one.
    return Error{fmt::format("yaml: line {}: {}", e.mark.line + 1, e.msg)};
  }
  YamlDecoder d;
  if (!d.Root(root, "the main configuration")) return Error{d.error()};
  // Root also accepts an empty document; it leaves c as it came and must return before the lookups
  // below.
  if (!root.IsDefined() || root.IsNull()) return Ok{};
  d.Text(root, "listen", c.Listen);
  d.Text(root, "ServerAdress", c.ServerAdress);
  d.Text(root, "SavePath", c.SavePath);
  d.Text(root, "LogPath", c.LogPath);
  d.Bool(root, "WebRun", c.WebRun);
  d.Bool(root, "NetRun", c.NetRun);
  d.Bool(root, "AutoOpen", c.AutoOpen);
  d.Bool(root, "IsServer", c.IsServer);
  d.Bool(root, "bowls", c.Boll);
  d.TextList(root, "strslice", c.StrSlice);
  if (YAML::Node auth = root["auth"]; auth.IsDefined() && !auth.IsNull()) {
    if (!auth.IsSequence()) {
      d.Mismatch(auth, "a list of users");
    } else {
      for (const auto& item : auth) {
        userInfo u;
        if (item.IsMap()) {
          d.Text(item, "id", u.Id);
          d.Text(item, "password", u.Password);
          d.TextList(item, "roles", u.Roles);
        } else if (!item.IsNull()) {
          d.Mismatch(item, "a user");
        }
        // Runs for null and wrong-kind items too, so positions in Auth match the file; a noted
        // mismatch still fails the call at the end.
        c.Auth.push_back(std::move(u));
      }
    }
  }
  d.TextMap(root, "keymap", c.KeyMap);
  d.Text(root, "lang", c.Lang);
  // Record gives a null node for an absent or wrong-kind value, so IsMap alone decides whether the
  // fields are read.
  if (YAML::Node sock = d.Record(root, "SocketConf", "a socket address"); sock.IsMap()) {
    d.Text(sock, "ip", c.SocketConf.IP);
    d.Text(sock, "port", c.SocketConf.Port);
  }
  d.Text(root, "PicSavePath", c.PicSavePath);
  d.Text(root, "upgrade", c.Upgrade);
  if (!d.ok()) return Error{d.error()};
  return Ok{};
}

ConfigLoad GetConfig(const std::string& working_folder, const std::string& server_address,
                     const std::string& user_home) {
  Config initial = InitialConfig(server_address, user_home);
  const std::string conf_dir = fmt::format("{}/conf", working_folder);
  const std::string path = fmt::format("{}/config.yaml", conf_dir);

  // Must pass false: with true, a missing file would get a folder created at its own path.
  if (PathExists(path, false)) {
    const Result<std::string> text = ReadWholeFile(path);
    if (!text) {
      log::StdOut(fmt::format("err: {}\n", text.error().text));
      return {initial, fmt::format("读取配置文件失败 {} {}", path, text.error().text)};
    }
    Config fresh;
    if (const Status decoded = DecodeConfig(text.value(), fresh); !decoded) {
      log::StdOut(fmt::format("err: {}\n", decoded.error().text));
      // Returns the fields that could be decoded, not the initial record; after a syntax error
      // that is a blank record.
      return {fresh, fmt::format("配置文件转结构体失败 {} {}", path, decoded.error().text)};
    }
    return {fresh, path};
  }

  (void)PathExists(conf_dir, true);
  // Binary: every line ends in a line feed on Windows too. A write or close
  // that fails is reported like a failed create, never as a created file.
  if (const Status written = platform::WriteWholeFile(path, ConfigYaml(initial)); !written) {
    log::StdLog(fmt::format("open {}: {}", path, written.error().text));
  } else {
    log::StdLog("创建配置文件");
  }
  // Reached whether or not the write worked: this call uses the initial record either way.
  log::StdLog(fmt::format("获取配置文件失败使用默认配置，如自定义配置请修改{}", path));
  return {initial, fmt::format("配置文件不存在 {}", path)};
}

}  // namespace pelmo::base
