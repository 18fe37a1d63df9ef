// An exclusive lock on an existing file, held by the system for as long as
// the handle is open: it ends with the handle, also when the process is
// killed, so a lock that can be taken means nobody holds the file. Locks of
// two handles conflict also inside one process (flock on POSIX, LockFileEx on
// Windows, both tied to the handle).
//
// The file stays free to be read, renamed and removed by others: the lock
// only tells holders apart (on Windows it covers a byte far past any end of
// file, so reads through other handles are not refused).
#pragma once

#include <memory>
#include <string>

#include "common/result.hpp"

namespace pelmo::platform {

class LockedFile {
 public:
  enum class Outcome {
    kLocked,  // the lock is ours
    kBusy,    // another handle holds it
    kGone,    // no such file (removed or renamed meanwhile)
    kFailed,  // the file could not be opened or locked; why() says
  };

  // Opens `utf8_path` and takes its lock without waiting.
  static LockedFile TryLock(const std::string& utf8_path);

  LockedFile(LockedFile&&) noexcept;
  LockedFile& operator=(LockedFile&&) noexcept;
  ~LockedFile();  // releases the lock and closes the handle

  [[nodiscard]] Outcome outcome() const { return outcome_; }
  [[nodiscard]] bool locked() const { return outcome_ == Outcome::kLocked; }
  [[nodiscard]] const std::string& why() const { return why_; }

  // Whether `utf8_path` names the locked file itself now (not another file
  // that replaced it under that name). False when not locked. `utf8_path`
  // must be on the locked file's volume (in practice: in its folder).
  [[nodiscard]] bool Names(const std::string& utf8_path) const;
  // The whole content, read through the locked handle from its start.
  [[nodiscard]] Result<std::string> ReadAll() const;
  // Releases the lock and closes the handle now.
  void Release();

  struct Impl;

 private:
  LockedFile(Outcome outcome, std::string why, std::unique_ptr<Impl> impl);

  Outcome outcome_ = Outcome::kFailed;
  std::string why_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmo::platform
