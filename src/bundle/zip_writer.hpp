// A zip archive written through libzip: entries deflated, names marked as
// UTF-8, the archive built under a temporary name beside the target and
// renamed onto it only when complete.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "common/result.hpp"

struct zip;

namespace pelmo::bundle {

class ZipWriter {
 public:
  // Starts a new archive at `utf8_path`, which must not exist yet. Nothing is
  // written to the disk before Commit.
  static Result<std::unique_ptr<ZipWriter>> Create(const std::string& utf8_path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds an entry named `name` (UTF-8, forward slashes) holding `content`.
  // `comment` (UTF-8, not empty) is the entry's comment; a comment outside
  // ASCII is what makes the format mark an ASCII name as UTF-8 too.
  Status Add(const std::string& name, std::string content, const std::string& comment);

  // Writes the archive under a temporary name in the target's folder and
  // renames it onto the target. On failure nothing is left behind and the
  // writer can only be destroyed.
  Status Commit();

 private:
  explicit ZipWriter(zip* archive) : archive_(archive) {}
  zip* archive_;
  std::deque<std::string> contents_;  // kept alive until Commit reads them
};

}  // namespace pelmo::bundle
