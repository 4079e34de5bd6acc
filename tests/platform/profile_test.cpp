// Tests for the INI profile reader and writer: section lists, single-key writes, files.
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file_write_conditions.h"

namespace {

using std::string_literals::operator""s;

// ---------------------------------------------------------------------------------------
// Pure functions over the file's bytes.

struct ListCase {
  const char* name;
  std::string file;
  std::string section;
  std::string expected;  // the whole list, final NUL included
};

// Each row feeds ProfileSectionList the file bytes and a section name and compares the whole
// returned string, so every entry's NUL and the extra final NUL count. A missing, empty or absent
// section gives a list of one NUL byte.
TEST(ProfileSectionListTest, Table) {
  // The expected strings use the s suffix because a plain literal would end at its first embedded
  // NUL and drop the rest of the list.
  const std::vector<ListCase> cases = {
      {"plain", "[Quillbar]\nRoPath=C:\\RO\nNICIndex=2\nStayOnTop=1\n", "Quillbar",
       "RoPath=C:\\RO\0NICIndex=2\0StayOnTop=1\0\0"s},
      {"CR LF", "[Quillbar]\r\nRoPath=C:\\RO\r\nNICIndex=2\r\n", "Quillbar",
       "RoPath=C:\\RO\0NICIndex=2\0\0"s},
      {"lone CR", "[Quillbar]\rRoPath=a\rNICIndex=2\r", "Quillbar", "RoPath=a\0NICIndex=2\0\0"s},
      {"no final line end", "[Quillbar]\nRoPath=a", "Quillbar", "RoPath=a\0\0"s},
      {"section name ignores case, keys reported as written", "[QUILLBAR]\nropath=a\n",
       "quillbar", "ropath=a\0\0"s},
      {"only the named section", "[A]\nx=1\n[Quillbar]\nRoPath=a\n[B]\ny=2\n", "Quillbar",
       "RoPath=a\0\0"s},
      {"missing section", "[A]\nx=1\n", "Quillbar", "\0"s},
      {"empty file", "", "Quillbar", "\0"s},
      {"empty section", "[Quillbar]\n[B]\ny=2\n", "Quillbar", "\0"s},
      {"lines before the first section belong to none", "RoPath=a\n[Quillbar]\n", "Quillbar",
       "\0"s},
      {"comments and blank lines are no entries", "[S]\n; note\n\n   \n  ;x=1\nk=v\n", "S",
       "k=v\0\0"s},
      {"blanks around key and value trimmed", "[S]\n  key \t=  a value \t\n", "S",
       "key=a value\0\0"s},
      {"blanks around the section name", "  [ S ]  \nk=v\n", "S", "k=v\0\0"s},
      {"text after the closing bracket", "[S] ; main\nk=v\n", "S", "k=v\0\0"s},
      {"line without = reported trimmed", "[S]\n  just text  \n", "S", "just text\0\0"s},
      {"bracket without close is an entry", "[S]\n[abc\n", "S", "[abc\0\0"s},
      {"= signs kept", "[S]\na=b=c\n=x\nx=\n", "S", "a=b=c\0=x\0x=\0\0"s},
      {"first section of a name wins", "[S]\nk=1\n[s]\nk=2\n", "S", "k=1\0\0"s},
      {"NUL ends a line's text", "[S]\na=b\0c\n\0x=y\nd=e\n"s, "S", "a=b\0d=e\0\0"s},
      {"two CRs give an empty line", "[S]\r\rk=v\r", "S", "k=v\0\0"s},
  };
  for (const ListCase& c : cases) {
    // The row name is streamed into each failure so that a broken row can be found in the table.
    EXPECT_EQ(platform::ProfileSectionList(c.file, c.section), c.expected) << c.name;
  }
}

// One write: the file bytes before the call, the section, key and value passed in, and the whole
// file expected back.
struct SetCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  // For every refused row this equals before, byte for byte, so a refused write returns its input
  // unchanged rather than an empty string.
  std::string after;
};

// ProfileSetString changes only the bytes of the entries it replaces and writes key=value with no
// blanks. It puts a new key after the section's last entry, with a line end taken from nearby
// lines (LF when there is none), and a new section at the end. It refuses any section, key or
// value that would read back as other lines or another section.
TEST(ProfileSetStringTest, Table) {
  // Every duplicate of the key in the section, matched without case, takes the new value and the
  // caller's spelling. An entry without = counts as the key it spells.
  const std::vector<SetCase> cases = {
      {"new file", "", "Quillbar", "RoPath", "C:\\Program Files\\Gravity\\RagnarokOnline",
       "[Quillbar]\nRoPath=C:\\Program Files\\Gravity\\RagnarokOnline\n"},
      {"replace a value, everything else byte for byte",
       "; top\r\n[Other]\r\nRoPath=keep\r\n\r\n[Quillbar]\r\nRoPath=old\r\nNICIndex=1\r\n[Last]\r\nx=y",
       "Quillbar", "RoPath", "new",
       "; top\r\n[Other]\r\nRoPath=keep\r\n\r\n[Quillbar]\r\nRoPath=new\r\nNICIndex=1\r\n[Last]\r\nx=y"},
      {"mixed line ends each kept", "[S]\r\na=1\nb=2\rc=3\r\n", "S", "b", "9",
       "[S]\r\na=1\nb=9\rc=3\r\n"},
      {"new key after the section's last entry",
       "[Quillbar]\nRoPath=a\n\n; c\n[Next]\nk=v\n", "Quillbar", "NICIndex", "2",
       "[Quillbar]\nRoPath=a\nNICIndex=2\n\n; c\n[Next]\nk=v\n"},
      {"new key takes the file's line end", "[S]\r\na=1\r\n", "S", "b", "2",
       "[S]\r\na=1\r\nb=2\r\n"},
      {"new key after a last line without line end", "[Quillbar]\r\nRoPath=a", "Quillbar",
       "StayOnTop", "1", "[Quillbar]\r\nRoPath=a\r\nStayOnTop=1\r\n"},
      {"empty section, header without line end", "[Quillbar]", "Quillbar", "RoPath", "x",
       "[Quillbar]\nRoPath=x\n"},
      {"new section at the end", "[A]\nx=1\n", "Quillbar", "RoPath", "v",
       "[A]\nx=1\n[Quillbar]\nRoPath=v\n"},
      {"new section after a last line without line end", "[A]\r\nx=1", "Quillbar", "RoPath",
       "v", "[A]\r\nx=1\r\n[Quillbar]\r\nRoPath=v\r\n"},
      {"lone CR file", "[A]\rx=1\r", "A", "y", "2", "[A]\rx=1\ry=2\r"},
      {"new key ends like the entry before it", "[A]\rx=1\n\n[B]\n", "A", "y", "2",
       "[A]\rx=1\ny=2\n\n[B]\n"},
      {"section and key ignore case, key takes the caller's spelling",
       "[quillbar]\nROPATH = old\n", "Quillbar", "RoPath", "new", "[quillbar]\nRoPath=new\n"},
      {"every duplicate replaced so none can win later", "[S]\nk=1\nx=0\nK=2\n", "S", "k", "9",
       "[S]\nk=9\nx=0\nk=9\n"},
      {"entry without = counts as its key", "[S]\nk\n", "S", "k", "v", "[S]\nk=v\n"},
      {"same key in another section untouched", "[A]\nk=1\n[S]\n", "S", "k", "2",
       "[A]\nk=1\n[S]\nk=2\n"},
      {"first section of a name", "[S]\na=1\n[S]\nb=2\n", "S", "b", "3",
       "[S]\na=1\nb=3\n[S]\nb=2\n"},
      {"empty value", "[S]\nk=v\n", "S", "k", "", "[S]\nk=\n"},
      {"value with = and ;", "[S]\n", "S", "k", "a=b;c", "[S]\nk=a=b;c\n"},
      {"refused: LF in value", "[S]\nk=v\n", "S", "k", "x\n[Evil]\ny=1", "[S]\nk=v\n"},
      {"refused: CR in value", "[S]\nk=v\n", "S", "k", "x\ry", "[S]\nk=v\n"},
      {"refused: NUL in value", "[S]\nk=v\n", "S", "k", "x\0y"s, "[S]\nk=v\n"},
      {"refused: LF in key", "[S]\n", "S", "k\nj", "v", "[S]\n"},
      {"refused: LF in section", "[S]\n", "S\n[T]", "k", "v", "[S]\n"},
      {"refused: ] in section", "[S]\n", "S]x", "k", "v", "[S]\n"},
      {"refused: = in key", "[S]\n", "S", "a=b", "v", "[S]\n"},
      {"refused: key that reads as a comment", "[S]\n", "S", ";k", "v", "[S]\n"},
      {"refused: key that reads as a section", "[S]\n", "S", "[T]", "v", "[S]\n"},
  };
  for (const SetCase& c : cases) {
    // ProfileSetString returns the whole new file text, not just the changed part.
    EXPECT_EQ(platform::ProfileSetString(c.before, c.section, c.key, c.value), c.after) << c.name;
  }
}

// What is written for a key is what the last entry of that key in a later read says.
std::string LastValueOf(const std::string& list, const std::string& key) {
  // Stays empty when no entry has the key, so a missing key and an empty value read alike.
  std::string found;
  size_t pos = 0;
  // Entries are NUL-separated; the walk stops at the empty entry that ends the list, or at the end
  // of the string.
  while (pos < list.size() && list[pos] != '\0') {
    const size_t end = list.find('\0', pos);
    const std::string entry = list.substr(pos, end - pos);
    // A key is the text before the first =, so an = inside the value stays in the value.
    const size_t eq = entry.find('=');
    // With no = in the entry, eq is npos, substr(0, npos) is the whole entry and the whole entry
    // becomes found. Matching is exact in case, and each later match overwrites found, so the last
    // entry of the key wins.
    if (entry.substr(0, eq) == key) found = eq == std::string::npos ? entry : entry.substr(eq + 1);
    pos = end + 1;
  }
  return found;
}

// Values of 300 to 20000 bytes, each holding an = in the middle, must read back whole through
// ProfileSectionList, and the section's other key must keep its value.
TEST(ProfileSetStringTest, LongValuesReadBackWhole) {
  for (size_t length : {300u, 700u, 5000u, 20000u}) {
    std::string value;
    for (size_t i = 0; i < length; ++i) value += static_cast<char>('a' + i % 26);
    // With length 300 the = lands at index 150. LastValueOf splits at the first = after RoPath, so
    // this one stays part of the value.
    value[length / 2] = '=';
    const std::string file = platform::ProfileSetString(
        "[Quillbar]\nNICIndex=1\n", "Quillbar", "RoPath", "C:\\" + value);
    const std::string list = platform::ProfileSectionList(file, "Quillbar");
    EXPECT_EQ(LastValueOf(list, "RoPath"), "C:\\" + value) << length;
    EXPECT_EQ(LastValueOf(list, "NICIndex"), "1") << length;
  }
}

// Random bytes, line ends and NULs included: nothing crashes, and the bytes that were there
// stay in front of the new section.
TEST(ProfileSetStringTest, BinaryGarbageKeptAndReadable) {
  // A fixed seed gives the same 200 inputs on every run, so a failing round number can be
  // replayed.
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 2999 bytes, and each byte may take any of the 256 values, CR, LF and
    // NUL among them.
    std::string garbage(static_cast<size_t>(random() % 3000), '\0');
    for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
    (void)platform::ProfileSectionList(garbage, "Quillbar");
    const std::string file = platform::ProfileSetString(garbage, "Quillbar", "RoPath", "v");
    // ASSERT ends the test at the first round whose output is shorter, so the prefix compare below
    // only runs on output at least as long as the input.
    ASSERT_GE(file.size(), garbage.size()) << round;
    // The write may only add bytes after the existing ones; none of them may be altered or
    // dropped.
    EXPECT_EQ(file.substr(0, garbage.size()), garbage) << round;
    // Whatever the garbage holds, the key just written must be the last RoPath read back from the
    // Quillbar section.
    EXPECT_EQ(LastValueOf(platform::ProfileSectionList(file, "Quillbar"), "RoPath"), "v") << round;
  }
}

// ---------------------------------------------------------------------------------------
// The calls over real files.

class ProfileFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable array. A failure
  // stops the test before any path is used.
  void SetUp() override {
    char pattern[] = "/tmp/qb_profile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Every test in the fixture works on this one file name inside its own fresh folder.
    path_ = dir_ + "/Quillbar.ini";
  }
  void TearDown() override {
    // Gives the owner full rights back first, whatever mode a test left on the folder, so the
    // removal can enter it and empty it.
    chmod(dir_.c_str(), 0700);
    const std::string command = "rm -rf '" + dir_ + "'";
    // A failed removal is reported as a failure of the test that just ran.
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // Writes the bytes as they are, NULs and CRs included. An ASSERT in this helper only returns
  // from the helper, so the calling test goes on.
  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good());
  }
  // Reads the whole file as bytes; a file that cannot be opened reads as the empty string.
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Lists the folder's names other than . and .. in readdir's order, so callers compare counts or
  // a single name.
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    DIR* dir = opendir(dir_.c_str());
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }
  // The section list as the window reads it with one buffer of `size` bytes.
  std::string ReadList(const std::string& section, unsigned long size = 65536) {
    // The buffer is not cleared; only what GetPrivateProfileSectionA writes is read back.
    std::vector<char> buffer(size);
    const unsigned long count =
        GetPrivateProfileSectionA(section.c_str(), buffer.data(), size, path_.c_str());
    // The count leaves out the list's final NUL, so count + 1 bytes hold the whole list. For one
    // entry a=1 the count is 4 (three characters and their NUL), and 5 bytes are kept.
    return std::string(buffer.data(), count + 1);
  }

  // The fixture's own temporary folder, removed in TearDown.
  std::string dir_;
  std::string path_;
};

// One call of GetPrivateProfileSectionA with a buffer of size bytes, and the count it must return.
struct BufferCase {
  unsigned long size;
  unsigned long count;
  std::string filled;  // the first bytes of the buffer that must hold exactly this
};

// "ab=cd\0ef=gh\0" is 12 bytes before the final NUL; the whole list needs 13.
TEST_F(ProfileFileTest, BufferContract) {
  Write(path_, "[S]\nab=cd\nef=gh\n");
  // Below 13 bytes the list is cut to size - 2 data bytes followed by two NULs: size 3 keeps a and
  // returns 1, and size 12 keeps ab=cd, NUL, ef=g and returns 10. Sizes 1 and 2 give NULs only and
  // a count of 0, and size 0 writes nothing.
  const std::vector<BufferCase> cases = {
      {0, 0, ""},
      {1, 0, "\0"s},
      {2, 0, "\0\0"s},
      {3, 1, "a\0\0"s},
      {12, 10, "ab=cd\0ef=g\0\0"s},
      {13, 12, "ab=cd\0ef=gh\0\0"s},    // fits exactly
      {14, 12, "ab=cd\0ef=gh\0\0"s},    // 12 = size - 2 although it fits: caller reads again
      {100, 12, "ab=cd\0ef=gh\0\0"s},
  };
  for (const BufferCase& c : cases) {
    // The 16 bytes past size start as X and must still be X afterwards, which catches any write
    // beyond the stated size.
    const size_t guard = 16;
    std::vector<char> buffer(c.size + guard, 'X');
    const unsigned long count =
        GetPrivateProfileSectionA("S", buffer.data(), c.size, path_.c_str());
    EXPECT_EQ(count, c.count) << "size " << c.size;
    // Only the first filled.size() bytes are compared; the rest of the buffer up to size is not
    // checked.
    EXPECT_EQ(std::string(buffer.data(), c.filled.size()), c.filled) << "size " << c.size;
    EXPECT_EQ(std::string(buffer.data() + c.size, guard), std::string(guard, 'X'))
        << "wrote past the buffer, size " << c.size;
  }
}

// A path that does not exist, a directory with an .ini name, and a file without the section all
// give a count of 0 and a buffer that starts with NUL.
TEST_F(ProfileFileTest, MissingFileFolderOrSectionGiveTheEmptyList) {
  Write(dir_ + "/Other.ini", "[A]\nx=1\n");
  // Folder.ini is a directory, so it must be treated like a missing file rather than read.
  mkdir((dir_ + "/Folder.ini").c_str(), 0755);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir_ + "/Missing.ini", "S"},
      {dir_ + "/Folder.ini", "S"},
      {dir_ + "/Other.ini", "S"},
  };
  for (const auto& c : cases) {
    char buffer[16];
    // Starting from X shows that the NUL at buffer[0] was written by the call.
    memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileSectionA(c.second.c_str(), buffer, sizeof buffer, c.first.c_str()),
              0u)
        << c.first;
    EXPECT_EQ(buffer[0], '\0') << c.first;
  }
}

// The path is in Windows form, with a backslash, relative to the working directory, and differs in
// case from the file on disk. The calls therefore have to find quillbar.INI by name without regard
// to case.
TEST_F(ProfileFileTest, WindowsFormNamesIgnoreCaseInTheWorkingDirectory) {
  Write(dir_ + "/quillbar.INI", "[Quillbar]\nRoPath=a\n");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The relative path resolves against the working directory, so the test moves into the temporary
  // folder and moves back before reading files by absolute path.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  char buffer[64];
  // 9 is RoPath=a (eight characters) plus its NUL; the list's final NUL is not counted.
  EXPECT_EQ(GetPrivateProfileSectionA("Quillbar", buffer, sizeof buffer, ".\\Quillbar.ini"), 9u);
  EXPECT_TRUE(WritePrivateProfileStringA("Quillbar", "NICIndex", "3", ".\\Quillbar.ini"));
  // Skills.ini has no match in any case, so it is created with the spelling given.
  EXPECT_TRUE(WritePrivateProfileStringA("Skills", "k", "v", ".\\Skills.ini"));
  ASSERT_EQ(chdir(previous), 0);
  // The existing file took the new key, and its name on disk keeps its own case.
  EXPECT_EQ(Read(dir_ + "/quillbar.INI"), "[Quillbar]\nRoPath=a\nNICIndex=3\n");
  EXPECT_EQ(Read(dir_ + "/Skills.ini"), "[Skills]\nk=v\n");
  // Exactly two names in the folder show that no second Quillbar.ini was created beside
  // quillbar.INI.
  EXPECT_EQ(FolderEntries().size(), 2u);
}

// Three writes to a file that does not exist yet. The first creates it with LF line ends, and the
// next two add keys after the section's last entry in call order.
TEST_F(ProfileFileTest, WriteCreatesTheFileAndReadsBack) {
  EXPECT_TRUE(WritePrivateProfileStringA("Quillbar", "RoPath",
                                         "C:\\Program Files\\Gravity\\RagnarokOnline",
                                         path_.c_str()));
  EXPECT_EQ(Read(path_), "[Quillbar]\nRoPath=C:\\Program Files\\Gravity\\RagnarokOnline\n");
  EXPECT_TRUE(WritePrivateProfileStringA("Quillbar", "StayOnTop", "1", path_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Quillbar", "NICIndex", "-1", path_.c_str()));
  // ReadList shows the entries in file order, each with its NUL, then the final NUL.
  EXPECT_EQ(ReadList("Quillbar"),
            "RoPath=C:\\Program Files\\Gravity\\RagnarokOnline\0StayOnTop=1\0NICIndex=-1\0\0"s);
}

// A new inode after the write shows that the path now names a new file; the old one stays readable
// through held.
TEST_F(ProfileFileTest, WriteReplacesTheFileByRenameAndKeepsItsMode) {
  Write(path_, "[Quillbar]\r\nRoPath=old\r\n");
  // A mode set before the write must be found again on the file that replaces it.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  // Hold the old file open: a rename leaves it whole, an in-place rewrite would not.
  std::ifstream held(path_, std::ios::binary);
  EXPECT_TRUE(WritePrivateProfileStringA("Quillbar", "RoPath", "new", path_.c_str()));
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits of
  // st_mode.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  std::stringstream old;
  old << held.rdbuf();
  EXPECT_EQ(old.str(), "[Quillbar]\r\nRoPath=old\r\n");
  // The new file keeps the CRLF line ends, and only the value changed.
  EXPECT_EQ(Read(path_), "[Quillbar]\r\nRoPath=new\r\n");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Quillbar.ini"});  // no temporary left
}

// The link is relative, so real.ini resolves inside the test folder. After the write, the link
// must still be a link and the change must land in its target.
TEST_F(ProfileFileTest, WriteThroughASymlinkUpdatesItsTarget) {
  const std::string target = dir_ + "/real.ini";
  Write(target, "[S]\nk=1\n");
  ASSERT_EQ(symlink("real.ini", path_.c_str()), 0);
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "2", path_.c_str()));
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  // lstat looks at the link itself, so a link replaced by a regular file would fail here.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(target), "[S]\nk=2\n");
}

// Each refused call must return FALSE and leave the same inode and the same bytes. The calls cover
// a value or key holding CR or LF, a null key and a null value.
TEST_F(ProfileFileTest, RefusedWritesLeaveTheFileAlone) {
  const std::string original = "[Quillbar]\nRoPath=a\n";
  Write(path_, original);
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  EXPECT_FALSE(WritePrivateProfileStringA("Quillbar", "RoPath", "a\n[X]\ny=1", path_.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("Quillbar", "RoPath", "a\rb", path_.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("Quillbar", "Ro\r\nPath", "a", path_.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("Quillbar", nullptr, "a", path_.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("Quillbar", "RoPath", nullptr, path_.c_str()));
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  // An unchanged inode shows that no file was renamed over the path, not even one with the same
  // bytes.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(Read(path_), original);
  // A folder where the file should be is not replaced either.
  const std::string folder = dir_ + "/Folder.ini";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // A write to a path that is a directory fails, and the directory is still there afterwards.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", folder.c_str()));
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Runs one write in a child process without root's right to ignore permissions.
bool WriteAsUnprivileged(const std::string& path, const char* value) {
  // geteuid() == 0 tells RunWrite whether this process runs as root; the lambda makes the write
  // with the given value.
  return file_conditions::RunWrite(geteuid() == 0, [&] {
    return WritePrivateProfileStringA("Quillbar", "RoPath", value, path.c_str());
  });
}

// Run as root (sudo, as people run capture tools), the save must not hand the player's
// file to root; a read-only file stays as it is; a file in a folder that takes no new file
// is still saved, in place; a save that does not fit keeps the old file whole.
TEST_F(ProfileFileTest, OwnerModeReadOnlyAndRoomConditions) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  // A long game folder, in a file just under the mark; the new one is longer still, or short.
  const std::string before =
      "[Quillbar]\r\nRoPath=" + std::string(3968, 'a') + "\r\nNICIndex=1\r\n";
  // Every condition from Conditions is checked against the same starting file. The predicate
  // accepts only that file with the RoPath value swapped and the CRLF line ends kept.
  for (const file_conditions::Condition& c : file_conditions::Conditions()) {
    // before is 19 bytes of header and key, 3968 a's, and 14 bytes of line ends with NICIndex=1,
    // 4001 in all. The new value makes it 4233 bytes, or 34 bytes with the value b when the
    // condition shrinks the file.
    const std::string value = c.shrinks ? "b" : std::string(4200, 'b');
    file_conditions::Check(
        c, dir_, path_, before,
        [&](const std::string& now) {
          return now == "[Quillbar]\r\nRoPath=" + value + "\r\nNICIndex=1\r\n";
        },
        [&] {
          // The write targets path_ itself; what each condition sets up around that file is left
          // to Check.
          return WritePrivateProfileStringA("Quillbar", "RoPath", value.c_str(), path_.c_str());
        });
  }
}

// The settings file that a first start as root creates in the player's folder stays
// writable for the player's later starts.
TEST_F(ProfileFileTest, NewFileMadeByRootBelongsToTheFoldersOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // The folder is given to kNobody as owner and group, and a file that root creates there must
  // take that owner and group rather than root's.
  ASSERT_EQ(chown(dir_.c_str(), file_conditions::kNobody, file_conditions::kNobody), 0);
  EXPECT_TRUE(WritePrivateProfileStringA("Quillbar", "RoPath", "a", path_.c_str()));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, file_conditions::kNobody);
  EXPECT_EQ(st.st_gid, file_conditions::kNobody);
  // A later write without root's rights must then succeed on the file that root created.
  EXPECT_TRUE(WriteAsUnprivileged(path_, "b"));
  // The file uses LF line ends because it was created from nothing.
  EXPECT_EQ(Read(path_), "[Quillbar]\nRoPath=b\n");
}

// Run as root, the settings file is written through the player's links only: never through
// one that another user planted in a shared folder; a FIFO or a device is left alone at once.
TEST(ProfileFilePlaceTest, LinksSharedFoldersAndDevices) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of another user";
  const std::string before = "[Quillbar]\nRoPath=a\n";
  // Each place case goes to CheckPlace with the file name, its starting text, the text expected
  // after a write, and a write aimed at Quillbar.ini inside the folder that CheckPlace passes in.
  for (const file_conditions::PlaceCase& c : file_conditions::PlaceCases()) {
    file_conditions::CheckPlace(
        c, "Quillbar.ini", before,
        [](const std::string& now) { return now == "[Quillbar]\nRoPath=b\n"; },
        [](const std::string& folder) {
          return WritePrivateProfileStringA("Quillbar", "RoPath", "b",
                                            (folder + "/Quillbar.ini").c_str());
        },
        1);
  }
}

// A write that cannot read the file must fail rather than replace it with a file holding only the
// one key.
TEST_F(ProfileFileTest, UnreadableFileIsNotReplaced) {
  const std::string original = "[Quillbar]\nRoPath=a\nOther=keep\n";
  Write(path_, original);
  // 0200 lets the owner write but not read.
  ASSERT_EQ(chmod(path_.c_str(), 0200), 0);  // writable, not readable
  // The folder is open to everyone, so only the unreadable file can stop the unprivileged write,
  // not the folder.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  EXPECT_FALSE(WriteAsUnprivileged(path_, "b"));
  // Read permission is given back before the bytes are compared.
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  // Other=keep still being there shows that the file was not rebuilt from the one key.
  EXPECT_EQ(Read(path_), original);
}

}  // namespace
