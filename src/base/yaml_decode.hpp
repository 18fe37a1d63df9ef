// Lenient decoding of the configuration files: each listed key is decoded
// into its field; a missing key or a null value leaves the field empty; a
// value of the wrong kind is noted as an error and the other fields are still
// filled.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

namespace pelmo::base {

class YamlDecoder {
 public:
  void Text(const YAML::Node& map, const char* key, std::string& out);
  void Bool(const YAML::Node& map, const char* key, bool& out);
  void Int64(const YAML::Node& map, const char* key, std::int64_t& out);
  void TextList(const YAML::Node& map, const char* key, std::vector<std::string>& out);
  void TextMap(const YAML::Node& map, const char* key, std::map<std::string, std::string>& out);
  // The node under `key` when it is a map; null when absent or null; an
  // error is noted for any other kind.
  YAML::Node Record(const YAML::Node& map, const char* key, const char* type_name);

  // Checks that the document root is a map (or empty) and notes an error
  // otherwise.
  bool Root(const YAML::Node& root, const char* type_name);

  [[nodiscard]] bool ok() const { return errors_.empty(); }
  // "yaml: wrong kinds of values:\n  line N: cannot read ..." for all errors.
  [[nodiscard]] std::string error() const;

  void Mismatch(const YAML::Node& node, const char* type_name);

 private:
  std::vector<std::string> errors_;
};

}  // namespace pelmo::base
