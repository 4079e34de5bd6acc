// Tests for splitting INI section lists into keys and values and reading whole sections.
#include "window/ini_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using std::string_literals::operator""s;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(SplitIniEntryTest, Table) {
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
      {"RoPath=C:\\RO", {"RoPath", "C:\\RO"}},
      {"a=b=c", {"a", "b=c"}},
      {"=x", {"", "x"}},
      {"x=", {"x", ""}},
      {"=", {"", ""}},
      {"abc", {"abc", "abc"}},
      {"", {"", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitIniEntry(c.first), c.second) << c.first;
  }
}

TEST(SplitSectionListTest, Table) {
  struct Case {
    const char* name;
    std::string list;
    size_t size;  // bytes the walk may look at
    Pairs expected;
  };
  const std::vector<Case> cases = {
      {"empty list", "\0"s, 1, {}},
      {"nothing at all", "", 0, {}},
      {"entries", "a=1\0b=x=y\0c\0\0"s, 14, {{"a", "1"}, {"b", "x=y"}, {"c", "c"}}},
      {"stops at the empty entry", "a=1\0\0b=2\0\0"s, 10, {{"a", "1"}}},
      {"same key twice kept in order", "k=1\0k=2\0\0"s, 9, {{"k", "1"}, {"k", "2"}}},
      // The walk never looks past `size`, even without the ending NULs.
      {"size ends inside an entry", "a=1\0b=2\0\0"s, 6, {{"a", "1"}, {"b", ""}}},
      {"size ends after an entry's NUL", "a=1\0b=2\0\0"s, 4, {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    // The list sits in a heap block of exactly `size` bytes, so a read past it is caught
    // by the address sanitizer.
    std::vector<char> exact(c.list.begin(), c.list.begin() + static_cast<long>(c.size));
    EXPECT_EQ(SplitSectionList(exact.data(), exact.size()), c.expected) << c.name;
  }
  EXPECT_TRUE(SplitSectionList(nullptr, 10).empty());
}

// A file in the working directory, read the way the window reads ".\Skills.ini".
class ReadWholeSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qb_ini_entries_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/Skills.ini";
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // A section whose list is exactly `listBytes` long before its final NUL, made of
  // entries "kNNNN=vvv...".
  Pairs WriteSection(size_t listBytes) {
    Pairs pairs;
    std::string file = "[Before]\nx=1\n[ID2STR]\r\n";
    size_t used = 0;
    for (int i = 0; used < listBytes; ++i) {
      const std::string key = "k" + std::to_string(i);
      const size_t overhead = key.size() + 2;  // "=" and the NUL
      const size_t left = listBytes - used;
      if (left < overhead + 1) {
        ADD_FAILURE() << "cannot fill " << listBytes;
        break;
      }
      // Values of 30 bytes; the last entry takes what is left so the length comes out exact.
      const size_t valueLength = left - overhead >= 30 + overhead + 2 ? 30 : left - overhead;
      const std::string value(valueLength, static_cast<char>('a' + i % 26));
      file += key + "=" + value + "\r\n";
      pairs.emplace_back(key, value);
      used += key.size() + 1 + valueLength + 1;
    }
    file += "[After]\ny=2\n";
    std::ofstream out(path_, std::ios::binary);
    out << file;
    EXPECT_TRUE(out.good());
    return pairs;
  }
  std::string dir_;
  std::string path_;
};

TEST_F(ReadWholeSectionTest, ReadsAgainUntilTheCountSaysComplete) {
  struct Case {
    size_t listBytes;
    int expectedReads;
  };
  // A count of 1024 k - 2 makes the reader try again with 1024 more bytes, also when the
  // list fitted (1022 bytes and the final NUL). 1023 bytes and the NUL fill the buffer to
  // the last byte: complete, and the count 1023 says so.
  const Case cases[] = {
      {0, 1},    {10, 1},   {1021, 1}, {1022, 2}, {1023, 1}, {1024, 2}, {2045, 2},
      {2046, 3}, {3000, 3}, {5000, 5}, {5118, 6},
  };
  for (const Case& c : cases) {
    const Pairs expected = c.listBytes == 0 ? Pairs{} : WriteSection(c.listBytes);
    if (c.listBytes == 0) {
      std::ofstream out(path_, std::ios::binary);
      out << "[ID2STR]\n";
    }
    int reads = 0;
    const std::string list = ReadWholeSection("ID2STR", path_, &reads);
    EXPECT_EQ(reads, c.expectedReads) << c.listBytes;
    EXPECT_EQ(list.size(), c.listBytes + 1) << c.listBytes;
    EXPECT_EQ(SplitSectionList(list.data(), list.size()), expected) << c.listBytes;
  }
}

TEST_F(ReadWholeSectionTest, MissingFileOrSectionGivesTheEmptyList) {
  int reads = 0;
  EXPECT_EQ(ReadWholeSection("ID2STR", dir_ + "/None.ini", &reads), "\0"s);
  EXPECT_EQ(reads, 1);
  WriteSection(100);
  EXPECT_EQ(ReadWholeSection("ID2NAME", path_), "\0"s);
}

TEST_F(ReadWholeSectionTest, LongEntryTakenWhole) {
  const std::string value(7000, 'p');
  {
    std::ofstream out(path_, std::ios::binary);
    out << "[Quillbar]\nRoPath=C:\\" << value << "\nNICIndex=1\n";
  }
  const std::string list = ReadWholeSection("Quillbar", path_);
  EXPECT_EQ(SplitSectionList(list.data(), list.size()),
            (Pairs{{"RoPath", "C:\\" + value}, {"NICIndex", "1"}}));
}

}  // namespace
