/*
 * Presents mounted file systems as drive letters starting at C:. DriveMounts picks the mount
 * points from the text of the mount table, LogicalDriveStrings stores them in mounts_ and lists
 * their letters, and FreeSpace turns a letter back into an index into mounts_. A letter therefore
 * means a position in the latest listing, and a new listing may assign it to another mount.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/posix/posix_facilities.hpp"

namespace pelmo::platform::posix {
namespace {

constexpr std::size_t kMaxLetters = 24;  // C: .. Z:

// The mount table escapes blank, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      // For \040 the value grows 0, 4, 32, which is a blank; i then skips the three digits. A
      // backslash without three octal digits after it is kept as it stands.
      int v = 0;
      bool octal = true;
      for (std::size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        if (c < '0' || c > '7') octal = false;
        v = v * 8 + (c - '0');
      }
      if (octal) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool NetworkType(std::string_view type) {
  static constexpr std::array<std::string_view, 5> kTypes = {"nfs", "nfs4", "cifs", "smb3", "smbfs"};
  for (auto t : kTypes) {
    if (type == t) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> DriveMounts(const std::string& mounts_table) {
  std::vector<std::string> out{"/"};
  // Each device gets one letter, that of its first accepted mount point, so bind mounts of a
  // listed disk add none. Root is entered up front because it already holds C:.
  std::set<dev_t> seen;
  struct stat root {};
  if (::stat("/", &root) == 0) seen.insert(root.st_dev);
  std::istringstream lines(mounts_table);
  std::string line;
  while (std::getline(lines, line) && out.size() < kMaxLetters) {
    std::istringstream fields(line);
    std::string source, target, type;
    if (!(fields >> source >> target >> type)) continue;
    target = Unescape(target);
    if (target == "/") continue;
    // Keeps disks and network shares; pseudo file systems such as proc or tmpfs have neither a
    // /dev/ source nor a listed type.
    if (source.rfind("/dev/", 0) != 0 && !NetworkType(type)) continue;
    struct stat st {};
    // Only folders: a file bind-mounted from a disk is no drive of its own.
    if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!seen.insert(st.st_dev).second) continue;
    out.push_back(target);
  }
  return out;
}

Result<std::string> MountDrives::LogicalDriveStrings() {
  auto table = ReadWholeFile("/proc/self/mounts");
  // An unreadable table counts as an empty one, which still leaves "/" as C:.
  mounts_ = DriveMounts(table ? table.value() : std::string());
  std::string roots;
  for (std::size_t i = 0; i < mounts_.size(); ++i) {
    roots += static_cast<char>('C' + i);
    roots += ":\\";
    roots += '\0';
  }
  roots += '\0';
  return roots;
}

Result<DiskSpace> MountDrives::FreeSpace(const std::string& path) {
  // DriveMounts returns at least "/", so an empty mounts_ means no listing has been made yet.
  if (mounts_.empty()) (void)LogicalDriveStrings();
  // Accepts exactly a capital letter and a colon, without a backslash: "D:" is index 1 and needs
  // at least two mounts.
  if (path.size() != 2 || path[1] != ':' || path[0] < 'C' || path[0] > 'Z' ||
      static_cast<std::size_t>(path[0] - 'C') >= mounts_.size()) {
    return Error{"statvfs " + path + ": no such drive"};
  }
  const std::string& mount = mounts_[static_cast<std::size_t>(path[0] - 'C')];
  struct statvfs vfs {};
  if (::statvfs(mount.c_str(), &vfs) != 0) return Error{"statvfs " + mount + ": " + ErrnoText(errno)};
  DiskSpace space;
  // Block counts are in units of f_frsize; the cast makes the product 64 bits wide even where the
  // count type is narrower.
  space.total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space.free = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return space;
}

}  // namespace pelmo::platform::posix
