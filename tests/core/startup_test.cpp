/*
 * Checks what is settled around the start of the program: which font file is used, which language
 * the texts have and where the user's folder lies. The font tests build small folder trees from
 * empty files, list them with ListFontFiles and pass the list to ChooseSystemFont, so the order of
 * the listing decides the choice. The test of the custom font changes the working folder and an
 * environment variable, both shared by the whole process, and puts the variable away at its end.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "app/core/fonts.hpp"
#include "app/core/texts.hpp"
#include "app/core/user_home.hpp"
#include "support/temp_dir.hpp"

namespace pelmo::app {
namespace {

using test::TempDir;

// An empty file is enough, because listing and choosing go by the name and not by the content.
void Touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  test::WriteFile(path, "");
}

TEST(FontChoice, SystemFolderFirstLexicalOrderExactNames) {
  TempDir sys;
  TempDir user;
  Touch(sys / "Fonts/arial.TTF");
  Touch(sys / "Fonts/b/simhei.ttf");
  Touch(sys / "Fonts/a/MSYH.TTF");    // upper case: no match
  Touch(sys / "Fonts/a/msyh.ttc");    // other extension: no match
  Touch(sys / "Fonts/a/readme.txt");  // not a font file
  Touch(user / "Fonts/msyh.ttf");
  Touch(user / "Fonts/simkai.ttf");

  auto files = ListFontFiles({sys / "Fonts", user / "Fonts", sys / "missing"});
  // Folders keep the order in which they were given, and paths are sorted within each; "a/" comes
  // before "arial" because the slash sorts before "r". The missing folder adds nothing and is no
  // error.
  std::vector<std::string> expected = {sys / "Fonts/a/MSYH.TTF", sys / "Fonts/a/msyh.ttc",
                                       sys / "Fonts/arial.TTF",  sys / "Fonts/b/simhei.ttf",
                                       user / "Fonts/msyh.ttf",  user / "Fonts/simkai.ttf"};
  EXPECT_EQ(files, expected);
  // The first exact name in the list wins: simhei.ttf of the system folder stands before msyh.ttf
  // of the user folder.
  EXPECT_EQ(ChooseSystemFont(files), sys / "Fonts/b/simhei.ttf");
  EXPECT_EQ(ChooseSystemFont({sys / "Fonts/a/MSYH.TTF", sys / "Fonts/a/msyh.ttc"}), std::nullopt);
}

// A link back to an ancestor folder is not followed (the walk would loop
// until the path grew too long); a link to a font file is listed like one.
// Names that are not ASCII come back as the same UTF-8 text.
TEST(FontChoice, WalkDoesNotDescendIntoLinksAndKeepsUtf8Names) {
  TempDir sys;
  Touch(sys / "Fonts/字体 目录/simhei.ttf");
  std::filesystem::create_directory_symlink(sys / "Fonts", sys / "Fonts/字体 目录/loop");
  std::filesystem::create_symlink(sys / "Fonts/字体 目录/simhei.ttf", sys / "Fonts/linked.ttf");

  auto files = ListFontFiles({sys / "Fonts"});
  // Paths sort by bytes, so the ASCII name "linked" comes before the folder whose UTF-8 name
  // starts with a higher byte.
  std::vector<std::string> expected = {sys / "Fonts/linked.ttf", sys / "Fonts/字体 目录/simhei.ttf"};
  EXPECT_EQ(files, expected);
}

TEST(FontChoice, CustomFontInWorkingFolderWinsAndSwitchesLanguage) {
  TempDir work;
  TempDir logs;
  auto file = log::OpenLogFile(logs / "tool.log");
  auto loggers = log::MakeLoggers(file.value(), log::OpenLogFile(logs / "err.log").value());
  // The custom font is looked for in the working folder, so the test moves there; the logs lie in
  // another folder.
  test::ScopedCwd cwd(work.str());
  ::setenv(kFontOverrideVar, "/usr/share/fonts/x/simhei.ttf", 1);
  // Without the file the result is false and the variable keeps the value it had.
  EXPECT_FALSE(SetFontFormat(*loggers));
  EXPECT_STREQ(std::getenv(kFontOverrideVar), "/usr/share/fonts/x/simhei.ttf");
  EXPECT_NE(test::ReadFile(logs / "tool.log").find("请将字体放在"), std::string::npos);

  test::WriteFile(work / "3.ttf", "");
  EXPECT_TRUE(SetFontFormat(*loggers));
  EXPECT_STREQ(std::getenv(kFontOverrideVar), "3.ttf");
  EXPECT_NE(test::ReadFile(logs / "tool.log").find(": 设置自定义字体 3.ttf\n"), std::string::npos);
  ::unsetenv(kFontOverrideVar);
}

TEST(Texts, ChineseSetReplacesEveryText) {
  Texts english;
  Texts chinese;
  chinese.UseChinese();
  EXPECT_EQ(english.DNS_btn_t, "DNS  Flush");
  EXPECT_EQ(english.pl_suc_msg, "ping pelmo success ");
  // These two texts are equal in Chinese and differ in English, so the pair shows which set is in
  // use.
  EXPECT_EQ(chinese.check_disk_t, chinese.check_disk_btn);
  EXPECT_NE(english.check_disk_t, english.check_disk_btn);
  EXPECT_EQ(chinese.auto_btn_t, "自动检测");
  EXPECT_EQ(chinese.dp_msg, "下载安装包 ");
}

TEST(HomeFolder, JoinsUserHomeWithForwardSlashes) {
  // The home is taken as it stands, backslashes included; only the added part has forward slashes.
  EXPECT_EQ(HomeFolder("C:\\Users\\user1"), "C:\\Users\\user1/Desktop/Pelmo检测");
  EXPECT_EQ(HomeFolder("root"), "root/Desktop/Pelmo检测");
}

}  // namespace
}  // namespace pelmo::app
