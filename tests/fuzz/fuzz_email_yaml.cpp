// The mail configuration file's decoding, through the loader as start-up
// calls it (the file lies in a private temporary folder): any bytes give a
// record, never a crash; a record read cleanly is written as a new file would
// hold it and reads back to the same record.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Email/email.hpp"
#include "fuzz_check.hpp"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    // Memory-backed where the system has it: the file is rewritten on every run.
    struct stat shm {};
    const bool in_memory = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
    std::string tmpl = std::string(in_memory ? "/dev/shm" : "/tmp") + "/pelmo-fuzz-email-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) pelmo::fuzz::Fail("mkdtemp");
    if (::mkdir((tmpl + "/conf").c_str(), 0700) != 0) pelmo::fuzz::Fail("mkdir conf");
    return tmpl;
  }();
  return folder;
}

void RemoveFolder() {
  ::unlink((Folder() + "/conf/email.yaml").c_str());
  ::rmdir((Folder() + "/conf").c_str());
  ::rmdir(Folder().c_str());
}

void WriteFile(const std::string& text) {
  const std::string path = Folder() + "/conf/email.yaml";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) pelmo::fuzz::Fail("open email.yaml");
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) pelmo::fuzz::Fail("write email.yaml");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  (void)Folder();
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmo::Email;
  WriteFile(std::string(reinterpret_cast<const char*>(data), size));
  const EmailLoad first = GetEmailConfig(Folder());
  if (!first.ok) return 0;
  const std::string written = EmailYaml(first.info);
  WriteFile(written);
  const EmailLoad second = GetEmailConfig(Folder());
  pelmo::fuzz::Expect(second.ok, "written mail configuration does not read back", written);
  pelmo::fuzz::Expect(EmailYaml(second.info) == written, "mail configuration changed on the way round",
                      written);
  return 0;
}
