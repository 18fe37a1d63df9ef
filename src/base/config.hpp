// The main configuration file "conf/config.yaml" under the working folder.
// Only LogPath takes effect (it chooses the support log folder); the rest is
// read and carried for the user's benefit.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmo::base {

struct SocketInfo {
  std::string IP;    // "ip"
  std::string Port;  // "port"
};

struct userInfo {
  std::string Id;                  // "id"
  std::string Password;            // "password"
  std::vector<std::string> Roles;  // "roles"
};

struct Config {
  std::string Listen;                         // "listen"
  std::string ServerAdress;                   // "ServerAdress" (spelt this way in the file)
  std::string SavePath;                       // "SavePath"
  std::string LogPath;                        // "LogPath"
  bool WebRun = false;                        // "WebRun"
  bool NetRun = false;                        // "NetRun"
  bool AutoOpen = false;                      // "AutoOpen"
  bool IsServer = false;                      // "IsServer"
  bool Boll = false;                          // "bowls"
  std::vector<std::string> StrSlice;          // "strslice"
  std::vector<userInfo> Auth;                 // "auth"
  std::map<std::string, std::string> KeyMap;  // "keymap"
  std::string Lang;                           // "lang"
  SocketInfo SocketConf;                      // "SocketConf"
  std::string PicSavePath;                    // "PicSavePath"
  std::string Upgrade;                        // "upgrade"
};

// The record a new file is created with. `user_home` is the current user's
// home folder, or "root" when the user cannot be determined.
Config InitialConfig(const std::string& server_address, const std::string& user_home);

// The YAML text of a record, as written into a new file.
std::string ConfigYaml(const Config& config);

// Decodes YAML text leniently into a fresh record: listed keys only, missing
// keys stay empty; a value of the wrong kind fails the read while the other
// fields are still filled.
Status DecodeConfig(const std::string& text, Config& out);

struct ConfigLoad {
  Config config;
  std::string error;  // never empty: the path on success, else what failed
};

// Loads conf/config.yaml under `working_folder`, creating the folder and the
// file with the initial record when it is missing. `user_home` is the current
// user's home folder, or "root" when the user cannot be determined.
ConfigLoad GetConfig(const std::string& working_folder, const std::string& server_address,
                     const std::string& user_home);

}  // namespace pelmo::base
