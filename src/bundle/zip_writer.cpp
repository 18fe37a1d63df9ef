#include "bundle/zip_writer.hpp"

#include <zip.h>

namespace pelmo::bundle {

Result<std::unique_ptr<ZipWriter>> ZipWriter::Create(const std::string& utf8_path) {
  int code = 0;
  // libzip takes UTF-8 file names on Windows as well.
  zip_t* archive = zip_open(utf8_path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error{"zip " + utf8_path + ": " + text};
  }
  return std::unique_ptr<ZipWriter>(new ZipWriter(archive));
}

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
}

Status ZipWriter::Add(const std::string& name, std::string content, const std::string& comment) {
  if (archive_ == nullptr) return Error{"zip: the archive is closed"};
  const std::string& kept = contents_.emplace_back(std::move(content));
  zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  if (source == nullptr) return Error{std::string("zip source: ") + zip_strerror(archive_)};
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return Error{"zip add " + name + ": " + zip_strerror(archive_)};
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_, at, ZIP_CM_DEFLATE, 6) != 0 ||
      zip_file_set_comment(archive_, at, comment.data(), static_cast<zip_uint16_t>(comment.size()),
                           ZIP_FL_ENC_UTF_8) != 0) {
    return Error{"zip add " + name + ": " + zip_strerror(archive_)};
  }
  return Ok{};
}

Status ZipWriter::Commit() {
  if (archive_ == nullptr) return Error{"zip: the archive is closed"};
  if (zip_close(archive_) != 0) {
    std::string text = zip_strerror(archive_);
    zip_discard(archive_);  // removes the temporary file
    archive_ = nullptr;
    contents_.clear();
    return Error{text};
  }
  archive_ = nullptr;
  contents_.clear();
  return Ok{};
}

}  // namespace pelmo::bundle
