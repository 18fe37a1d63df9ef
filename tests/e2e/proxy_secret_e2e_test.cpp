// A proxy password with a blank, "%40" and ":" in it, set in the proxy
// variables and as the tool's own proxy: after a failed download (whose
// error libcurl words by quoting the proxy it cannot parse), a report that
// is kept in the outbox and a support bundle, the password is in no output,
// log, record, outbox file or bundle entry.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/tool_process.hpp"
#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"

namespace pelmo {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::TempDir;
using test::ToolRun;

// Every form the password takes in text (plain, percent-encoded once or
// twice, JSON) begins with this.
constexpr const char* kMark = "Pr0xq";

std::string WholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ProxyPasswordEndToEnd, InNoOutputLogRecordOutboxFileOrBundleEntry) {
  TempDir work;
  const int port = test::ClosedPort();
  const std::string proxy =
      "http://alice:" + std::string(kMark) + " 7%40P:w@127.0.0.1:" + std::to_string(port);
  const std::map<std::string, std::string> env = {
      {"https_proxy", proxy},
      {"http_proxy", proxy},
      {"PELMO_PROXY_URL", proxy},
      {"PELMO_SIGNING_KEY", "e2e-proxy-key"},
      {"PELMO_API_PRODUCTION", "http://127.0.0.1:" + std::to_string(port)},
  };
  const ToolRun down = RunTool(work.str(), work.str(), env, {"--run", "down"});
  const ToolRun bundle = RunTool(work.str(), work.str(), env, {"--bundle"});
  ASSERT_EQ(bundle.exit_code, 0) << bundle.err;
  for (const auto& [what, text] : {std::pair{"download output", down.out + down.err},
                                   std::pair{"bundle output", bundle.out + bundle.err}}) {
    EXPECT_EQ(text.find(kMark), std::string::npos) << what << ":\n" << text;
  }

  // The bundle's entries, unpacked beside the rest.
  std::string zip = bundle.out.substr(0, bundle.out.find_last_not_of('\n') + 1);
  zip = zip.substr(zip.find_last_of('\n') + 1);
  ASSERT_TRUE(fs::exists(zip)) << bundle.out;
  const std::string unzip = "python3 '" + std::string(PELMO_SOURCE_DIR) + "/tests/bundle/read_zip.py' '" +
                            zip + "' '" + work.str() + "/unzipped' > /dev/null";
  ASSERT_EQ(std::system(unzip.c_str()), 0);

  int files = 0;
  bool outbox_file = false;
  for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
    if (!entry.is_regular_file() || entry.path().extension() == ".zip") continue;
    ++files;
    if (entry.path().parent_path().filename() == "outbox") outbox_file = true;
    const std::string text = WholeFile(entry.path());
    EXPECT_EQ(text.find(kMark), std::string::npos) << entry.path() << ":\n" << text.substr(0, 4000);
  }
  EXPECT_GT(files, 5);
  EXPECT_TRUE(outbox_file) << "the undelivered report was kept";
}

}  // namespace
}  // namespace pelmo
