// Paths meet the file system here. Inside the tool a path is UTF-8 text; on
// Windows it becomes UTF-16 at the system call, never the ANSI code page.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/result.hpp"

namespace pelmo::platform {

// A std::filesystem::path for UTF-8 text, and back. The only way the tool
// turns text into a path: a path built from a narrow std::string would be
// read in the ANSI code page (MSVC) or byte by byte (mingw) on Windows.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

struct FileCloser {
  void operator()(std::FILE* f) const { (void)std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen for a UTF-8 path (_wfopen on Windows). Null on failure with
// errno set (FileErrorText gives its text).
FileHandle OpenFile(const std::string& utf8_path, const char* mode);

// Clears the error state of the C runtime's file functions (std::fopen,
// fstream, fread, write): errno, and on Windows the system error code the
// runtime keeps beside it.
void ClearFileError();
// The system's text for the last failure of a C runtime file function since
// ClearFileError: on Windows the system's own message (FormatMessageW) for
// the error code the runtime kept, not the runtime's errno text; elsewhere
// strerror's text for errno. The text of EIO when nothing was recorded.
std::string FileErrorText();

// Replaces the file's content with `text` (binary: line ends are written as
// given), atomically: the text goes into a new file beside the target, is
// flushed to the disk and is then renamed over the target, so a crash or a
// power loss leaves either the old file (or none) or the whole new one. On
// success the target holds every byte; a failure carries the system's text
// for it, and no temporary file is left behind.
// (A process killed during the write may leave its temporary file, named
// after the target with ".tmp." and a number appended.)
//
// Who may read the new file: as the system makes files (POSIX: 0666 less
// the umask), or its owner only (POSIX: 0600, whatever the umask). On
// Windows a new file takes the folder's inherited ACL either way, no wider.
enum class FileReaders { AsUsual, OwnerOnly };
Status WriteWholeFile(const std::string& utf8_path, std::string_view text,
                      FileReaders readers = FileReaders::AsUsual);

// One name in a folder listing and whether it is a folder itself. A link
// (or junction) to a folder counts as no folder, so a walk does not follow it.
struct FolderEntry {
  std::string name;  // UTF-8
  bool is_folder = false;
};

// The entries of a folder in the order the system lists them, "." and ".."
// left out. Their kinds come with the listing (readdir's type, the attributes
// of FindFirstFileExW): no call per entry, which on Windows would otherwise
// cost a file lookup for each of a thousand system fonts. Empty when the
// folder cannot be read; a listing that fails half-way keeps what it had.
std::vector<FolderEntry> ListFolder(const std::string& utf8_folder);

// Creates the folder and every missing parent. Ok when the folder is there
// (made now or before); otherwise an Error with the system's text for the
// creation that failed (on Windows CreateDirectoryW's error, not the C
// runtime's errno text).
Status MakeFolders(const std::string& utf8_path);

// The system's text for an error code, in UTF-8 (on Windows the system
// category is read with FormatMessageW, not in the ANSI code page).
std::string ErrorCodeText(const std::error_code& ec);

}  // namespace pelmo::platform
