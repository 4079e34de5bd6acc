// Tests for turning Windows-form file names into native paths and resolving letter case.
#include "platform/win_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// One row of the conversion table; `name` only labels the row in the failure message.
struct ConvertCase {
  const char* name;
  const char* windowsPath;
  const char* expected;
};

// Each row is converted with the prefix "/pfx". Backslashes become slashes one for one, so doubled
// ones stay doubled. A drive letter at the very start, followed by a separator or nothing, is
// lower-cased and put under "<prefix>/dosdevices/". For example, "D:\\Games\\RO" gives
// "/pfx/dosdevices/d:/Games/RO". A drive-relative "C:ro", a drive later in the path and a
// non-letter before the colon are left as plain names.
TEST(ConvertWindowsPathTest, Table) {
  const ConvertCase cases[] = {
      {"game folder", "C:\\Program Files\\Gravity\\RagnarokOnline",
       "/pfx/dosdevices/c:/Program Files/Gravity/RagnarokOnline"},
      {"lower-case drive", "c:\\ro\\data", "/pfx/dosdevices/c:/ro/data"},
      {"other drive", "D:\\Games\\RO", "/pfx/dosdevices/d:/Games/RO"},
      {"last letter", "z:\\x", "/pfx/dosdevices/z:/x"},
      {"drive with forward slash", "E:/a/b", "/pfx/dosdevices/e:/a/b"},
      {"drive root", "C:\\", "/pfx/dosdevices/c:/"},
      {"drive alone", "C:", "/pfx/dosdevices/c:/"},
      {"drive-relative name kept", "C:ro", "C:ro"},
      {"drive letters later in the path", "dir\\C:", "dir/C:"},
      {"not a letter", "1:\\x", "1:/x"},
      {"skin path under the game folder",
       "C:\\Program Files\\Gravity\\RagnarokOnline\\skin\\Basic\\basic_interface\\shortitem_bg.bmp",
       "/pfx/dosdevices/c:/Program Files/Gravity/RagnarokOnline/skin/Basic/basic_interface/"
       "shortitem_bg.bmp"},
      {"folder ending in a backslash doubles the separator", "C:\\RO\\\\skin\\a.bmp",
       "/pfx/dosdevices/c:/RO//skin/a.bmp"},
      {"doubled backslashes", "a\\\\b", "a//b"},
      {"working directory", ".\\Quillbar.ini", "./Quillbar.ini"},
      {"parent folder", "..\\x\\y.txt", "../x/y.txt"},
      {"root of the current drive", "\\skin\\a.bmp", "/skin/a.bmp"},
      {"bare name", "Skills.ini", "Skills.ini"},
      {"plain Linux path", "/home/u/ro/data", "/home/u/ro/data"},
      {"empty", "", ""},
  };
  for (const ConvertCase& c : cases) {
    EXPECT_EQ(platform::ConvertWindowsPath(c.windowsPath, "/pfx"), c.expected) << c.name;
  }
}

// A prefix that ends in a slash must not leave a doubled separator before "dosdevices", and the
// bare root "/" as prefix must give "/dosdevices" rather than "//dosdevices".
TEST(ConvertWindowsPathTest, PrefixWithTrailingSlashGivesNoDoubledSeparator) {
  EXPECT_EQ(platform::ConvertWindowsPath("C:\\x", "/pfx/"), "/pfx/dosdevices/c:/x");
  EXPECT_EQ(platform::ConvertWindowsPath("C:\\x", "/"), "/dosdevices/c:/x");
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied into old_ before setenv runs, because setenv may overwrite the storage
  // that getenv's pointer refers to. A null value unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // had_ separates "was unset" from "was set to the empty string", so each of these states comes
  // back exactly as it was.
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

TEST(WinePrefixTest, TakesWineprefixElseHomeWine) {
  {
    ScopedEnv prefix("WINEPREFIX", "/opt/wineprefix");
    EXPECT_EQ(platform::WinePrefix(), "/opt/wineprefix");
  }
  {
    ScopedEnv prefix("WINEPREFIX", nullptr);
    ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(platform::WinePrefix(), "/home/player/.wine");
  }
  {
    // An empty WINEPREFIX counts as absent, so the prefix falls back to "$HOME/.wine" just as when
    // it is unset.
    ScopedEnv prefix("WINEPREFIX", "");
    ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(platform::WinePrefix(), "/home/player/.wine");
  }
}

// A folder tree in mixed case, as a game installed under Wine has it.
class ResolveTest : public ::testing::Test {
 protected:
  // README.txt and readme.TXT differ only in letter case. They exist side by side to check which
  // one a case-blind lookup picks. mkdtemp fills in the XXXXXX of `pattern` in place, so `pattern`
  // then holds the new folder's name.
  void SetUp() override {
    char pattern[] = "/tmp/qb_win_path_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    MakeDir("Data");
    MakeDir("Data/Skin");
    MakeDir("Data/Skin/Basic_Interface");
    MakeFile("Data/Skin/Basic_Interface/ShortItem_BG.bmp");
    MakeDir("0item");
    MakeFile("0item/00501.BMP");
    MakeFile("Data/README.txt");
    MakeFile("Data/readme.TXT");
    // The Wine layout: dosdevices/c: is a symlink to ../drive_c.
    MakeDir("wine");
    MakeDir("wine/drive_c");
    MakeDir("wine/drive_c/Program Files");
    MakeDir("wine/drive_c/Program Files/Gravity");
    MakeDir("wine/drive_c/Program Files/Gravity/RagnarokOnline");
    MakeDir("wine/drive_c/Program Files/Gravity/RagnarokOnline/Skin");
    MakeFile("wine/drive_c/Program Files/Gravity/RagnarokOnline/Skin/SkinName.txt");
    MakeDir("wine/dosdevices");
    // The link target is relative, so it resolves against wine/dosdevices and reaches
    // wine/drive_c. The resolver's walk has to follow it.
    ASSERT_EQ(symlink("../drive_c", (root_ + "/wine/dosdevices/c:").c_str()), 0);
  }
  void TearDown() override {
    // root_ stays empty when mkdtemp failed, and then there is nothing to remove.
    if (!root_.empty()) {
      const std::string command = "rm -rf '" + root_ + "'";
      ASSERT_EQ(system(command.c_str()), 0);
    }
  }
  // An ASSERT inside this helper returns only from the helper, so SetUp goes on after a failed
  // mkdir.
  void MakeDir(const std::string& rel) { ASSERT_EQ(mkdir((root_ + "/" + rel).c_str(), 0755), 0); }
  void MakeFile(const std::string& rel) {
    std::ofstream out(root_ + "/" + rel);
    out << "x";
    ASSERT_TRUE(out.good());
  }

  std::string root_;
};

// Each name part is matched without regard to letter case. An exact match wins. Otherwise the
// first name in byte order wins: "README.txt" beats "readme.TXT" because 'R' (0x52) sorts before
// 'r' (0x72). Separators, "." and ".." are kept, not collapsed. From the first part that matches
// nothing, the rest stays as requested.
TEST_F(ResolveTest, AbsolutePaths) {
  struct Case {
    const char* name;
    std::string request;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"exact path unchanged", "/Data/Skin/Basic_Interface/ShortItem_BG.bmp",
       "/Data/Skin/Basic_Interface/ShortItem_BG.bmp"},
      {"all lower case", "/data/skin/basic_interface/shortitem_bg.bmp",
       "/Data/Skin/Basic_Interface/ShortItem_BG.bmp"},
      {"all upper case", "/DATA/SKIN/BASIC_INTERFACE/SHORTITEM_BG.BMP",
       "/Data/Skin/Basic_Interface/ShortItem_BG.bmp"},
      {"doubled separators kept", "/data//skin///basic_interface/shortitem_bg.bmp",
       "/Data//Skin///Basic_Interface/ShortItem_BG.bmp"},
      {"dot and dot-dot", "/data/../DATA/./skin/basic_interface/../BASIC_INTERFACE/shortitem_bg.bmp",
       "/Data/../Data/./Skin/Basic_Interface/../Basic_Interface/ShortItem_BG.bmp"},
      {"trailing separator kept", "/data/skin/", "/Data/Skin/"},
      {"missing rest stays as given", "/data/Missing/File.bmp", "/Data/Missing/File.bmp"},
      {"new file keeps its name", "/data/skin/New.ini", "/Data/Skin/New.ini"},
      {"exact case preferred", "/data/readme.TXT", "/Data/readme.TXT"},
      {"first in byte order otherwise", "/data/ReadMe.txt", "/Data/README.txt"},
      {"through the drive symlink",
       "/wine/dosdevices/c:/program files/gravity/ragnarokonline/skin/skinname.txt",
       "/wine/dosdevices/c:/Program Files/Gravity/RagnarokOnline/Skin/SkinName.txt"},
      {"dot-dot after the symlink",
       "/wine/dosdevices/c:/PROGRAM FILES/../program files/GRAVITY",
       "/wine/dosdevices/c:/Program Files/../Program Files/Gravity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ResolveIgnoringCase(root_ + c.request), root_ + c.expected) << c.name;
  }
}

// Relative requests resolve against the working directory, so the test enters root_ and afterwards
// returns to the folder saved in `previous`.
TEST_F(ResolveTest, RelativePathsFromTheWorkingDirectory) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(platform::ResolveIgnoringCase("./0item/00501.bmp"), "./0item/00501.BMP");
  EXPECT_EQ(platform::ResolveIgnoringCase("0ITEM/00501.bmp"), "0item/00501.BMP");
  EXPECT_EQ(platform::ResolveIgnoringCase("data"), "Data");
  EXPECT_EQ(platform::ResolveIgnoringCase("./quillbar.ini"), "./quillbar.ini");
  EXPECT_EQ(platform::ResolveIgnoringCase("Data/../0ITEM/00501.bmp"), "Data/../0item/00501.BMP");
  EXPECT_EQ(platform::ResolveIgnoringCase(""), "");
  // NativePath turns backslashes into slashes and then resolves letter case. This path has no
  // drive letter, so no Wine prefix is needed.
  EXPECT_EQ(platform::NativePath(".\\0ITEM\\00501.bmp"), "./0item/00501.BMP");
  ASSERT_EQ(chdir(previous), 0);
}

// With WINEPREFIX at root_/wine, "C:\\" maps to root_/wine/dosdevices/c:/, and the case walk goes
// on through the c: symlink.
TEST_F(ResolveTest, NativePathFindsTheGameUnderTheWinePrefix) {
  ScopedEnv prefix("WINEPREFIX", (root_ + "/wine").c_str());
  EXPECT_EQ(platform::NativePath("C:\\Program Files\\Gravity\\RagnarokOnline\\skin\\skinname.TXT"),
            root_ + "/wine/dosdevices/c:/Program Files/Gravity/RagnarokOnline/Skin/SkinName.txt");
  EXPECT_EQ(platform::NativePath("c:\\PROGRAM FILES\\gravity\\ragnarokonline"),
            root_ + "/wine/dosdevices/c:/Program Files/Gravity/RagnarokOnline");
  // A plain Linux path goes through unchanged apart from letter case.
  EXPECT_EQ(platform::NativePath(root_ + "/data/skin"), root_ + "/Data/Skin");
}

}  // namespace
