// The drive-string parser and the wmic output slice. The first part of the
// input is the buffer the drive listing fills (every drive answers its space
// query); the rest is the output of "wmic csproduct get uuid". The survey
// names only drives C: to Z:, in the listing's order; the slice never grows
// and holds no line feed once cut.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/checks/disk_info.hpp"
#include "app/checks/system_snapshot.hpp"
#include "fuzz_check.hpp"
#include "support/fake_system.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelmo::fuzz::Expect;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\x01');
  const std::string roots = input.substr(0, cut);
  const std::string wmic = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  pelmo::test::FakeSystem os;
  os.disk.roots = roots;
  for (char c = 'A'; c <= 'Z'; ++c) {
    const auto n = static_cast<std::uint64_t>(c);
    os.disk.space[std::string(1, c) + ":"] = pelmo::platform::DiskSpace{n * 1000, n};
  }
  const auto drives = pelmo::app::GetDiskInfo(os);
  std::size_t from = 0;
  for (const auto& d : drives) {
    Expect(d.Path.size() == 2 && d.Path[1] == ':' && d.Path[0] >= 'C' && d.Path[0] <= 'Z', "bad drive path",
           d.Path);
    const auto at = roots.find(d.Path[0], from);
    Expect(at != std::string::npos, "drive not in the listing's order", d.Path);
    from = at + 1;
    Expect(d.Total == static_cast<std::uint64_t>(d.Path[0]) * 1000, "space of another drive", d.Path);
  }

  const std::string slice = pelmo::app::SliceUuidOutput(wmic);
  Expect(slice.size() <= wmic.size(), "the slice grew");
  Expect(wmic.size() <= 50 || slice.find('\n') == std::string::npos, "a line feed left in the slice");
  return 0;
}
