// The main configuration file's decoding: any bytes give a result or an
// error text, never a crash; a record read cleanly is written as a new file
// would hold it and reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/config.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmo::base;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Config first;
  if (!DecodeConfig(text, first)) return 0;
  const std::string written = ConfigYaml(first);
  Config second;
  const pelmo::Status decoded = DecodeConfig(written, second);
  pelmo::fuzz::Expect(decoded.ok(), "written configuration does not read back",
                      written + "\n" + (decoded ? std::string() : decoded.error().text));
  pelmo::fuzz::Expect(ConfigYaml(second) == written, "configuration changed on the way round", written);
  return 0;
}
