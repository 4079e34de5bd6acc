// Tests for the conversions between toolkit strings and file bytes.
#include "platform/text.h"

#include <gtest/gtest.h>
#include <wx/strconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "real_game_data.h"

namespace {

using std::string_literals::operator""s;

std::string ReadShared(const std::string& name) {
  std::ifstream in(testdata::RealDataFolder("itemnames") + "/" + name, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Each character's value, so a comparison shows exactly which one differs.
std::vector<unsigned> CodePoints(const wxString& text) {
  std::vector<unsigned> codes;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    codes.push_back(static_cast<unsigned>((*it).GetValue()));
  }
  return codes;
}

std::vector<unsigned> ByteValues(const std::string& bytes) {
  std::vector<unsigned> codes;
  for (unsigned char byte : bytes) codes.push_back(byte);
  return codes;
}

constexpr unsigned kByte = 0x100000;  // a byte that is not UTF-8 is this plus its value

struct LocalCase {
  const char* name;
  std::string bytes;
  std::vector<unsigned> expected;
};

std::vector<LocalCase> LocalCases() {
  return {
      {"empty", "", {}},
      {"ASCII", "RoPath=C:\\RO", ByteValues("RoPath=C:\\RO")},
      {"UTF-8 Japanese", "エラー", {0x30A8, 0x30E9, 0x30FC}},
      {"UTF-8 four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"NUL kept", "a\0b"s, {'a', 0, 'b'}},
      // "ゲーム" in Shift-JIS, as a Quillbar.ini from a Japanese Windows system holds it
      {"Shift-JIS folder",
       "C:\\\x83Q\x81[\x83\x80\\RO",
       {'C', ':', '\\', kByte + 0x83, 'Q', kByte + 0x81, '[', kByte + 0x83, kByte + 0x80, '\\',
        'R', 'O'}},
      {"Latin-1", "Th\xE8me caf\xE9", {'T', 'h', kByte + 0xE8, 'm', 'e', ' ', 'c', 'a', 'f',
                                       kByte + 0xE9}},
      // Per sequence: C8 AD happens to be UTF-8 (U+022D) and reads as that character.
      {"CP949", "\xB0\xAD\xC8\xAD", {kByte + 0xB0, kByte + 0xAD, 0x22D}},
      {"truncated sequence", "ab\xE3\x82", {'a', 'b', kByte + 0xE3, kByte + 0x82}},
      {"overlong slash", "\xC0\xAF", {kByte + 0xC0, kByte + 0xAF}},
      {"encoded surrogate", "\xED\xA0\x80", {kByte + 0xED, kByte + 0xA0, kByte + 0x80}},
      {"beyond Unicode", "\xF4\x90\x80\x80",
       {kByte + 0xF4, kByte + 0x90, kByte + 0x80, kByte + 0x80}},
      {"UTF-8 then one bad byte", "エ\xFF", {0x30A8, kByte + 0xFF}},
      // The UTF-8 form of a byte character itself must not come back as one byte.
      {"UTF-8 of a byte character", "\xF4\x80\x82\x83",
       {kByte + 0xF4, kByte + 0x80, kByte + 0x82, kByte + 0x83}},
  };
}

TEST(LocalBytesTest, TextReadFromBytes) {
  for (const LocalCase& c : LocalCases()) {
    EXPECT_EQ(CodePoints(platform::FromLocalBytes(c.bytes)), c.expected) << c.name;
    EXPECT_EQ(platform::ToLocalBytes(platform::FromLocalBytes(c.bytes)), c.bytes) << c.name;
  }
}

// Whatever a file holds comes back byte for byte: every byte alone, every pair, random runs.
TEST(LocalBytesTest, EveryByteSequenceRoundTrips) {
  std::vector<std::string> samples;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) samples.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  std::mt19937 random(2024);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    samples.push_back(bytes);
  }
  for (const std::string& bytes : samples) {
    ASSERT_EQ(platform::ToLocalBytes(platform::FromLocalBytes(bytes)), bytes);
  }
}

// Real item tables in CP949 come back whole too.
TEST(LocalBytesTest, RealItemTablesSurviveWhole) {
  QB_SKIP_WITHOUT_REAL_DATA("itemnames");
  for (const char* name : {"cerescp_idnum2itemdisplaynametable.txt",
                           "jedzkie_data_idnum2itemdisplaynametable.txt"}) {
    const std::string bytes = ReadShared(name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(platform::ToLocalBytes(platform::FromLocalBytes(bytes)), bytes) << name;
  }
}

// On GTK the toolkit reads file names (wxDir) with its UTF-8 converter that maps bad bytes
// to the same private characters. A name it listed must give its bytes back through
// ToLocalBytes, and a name built here must reach the file system through the toolkit as
// the same bytes, or a skin folder with such a name would be listed but never found.
TEST(LocalBytesTest, SameFormAsTheToolkitsFileNames) {
  const wxMBConvUTF8 fileNames(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
  for (const LocalCase& c : LocalCases()) {
    if (c.bytes.find('\0') != std::string::npos) continue;  // no NUL in a file name
    const wxString listed(c.bytes.c_str(), fileNames);
    EXPECT_EQ(platform::ToLocalBytes(listed), c.bytes) << c.name;
    const wxString built = platform::FromLocalBytes(c.bytes);
    const wxScopedCharBuffer back = built.mb_str(fileNames);
    EXPECT_EQ(std::string(back.data(), back.length()), c.bytes) << c.name;
  }
}

TEST(LocalBytesTest, AsciiKeysStayFindable) {
  // id 1292 with its CP949 name, as the jedzkie table holds it
  const std::string line = "1292#\xB0\xAD\xC8\xAD_\xC4\xAB\xC5\xB8\xB8\xA3#";
  const wxString text = platform::FromLocalBytes(line);
  EXPECT_EQ(text.BeforeFirst('#'), wxString("1292"));
  EXPECT_EQ(platform::ToLocalBytes(text.AfterFirst('#')), line.substr(5));
}

TEST(LocalBytesTest, Utf8TextGivesUtf8) {
  const std::vector<std::string> texts = {
      "", "RoPath", "スキルテーブルが読み込めません。", "Skills.iniを用意してください。",
      "C:\\ゲーム\\Ragnarok", "\xF0\x9F\x98\x80", "a\0b"s};
  for (const std::string& utf8 : texts) {
    const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
    EXPECT_EQ(platform::ToLocalBytes(text), utf8) << utf8;
    EXPECT_EQ(platform::FromLocalBytes(platform::ToLocalBytes(text)), text) << utf8;
  }
}

// Only the toolkit's converter makes a lone surrogate, from the bytes ED A0 80 of a file
// name; they are what must go back to the file system.
TEST(LocalBytesTest, LoneSurrogateGoesBackToItsBytes) {
  wxString text("ab");
  text += wxUniChar(0xD800u);
  text += "c";
  EXPECT_EQ(platform::ToLocalBytes(text), "ab\xED\xA0\x80" "c");
}

// Icon names are lowered the way the game's files are named: A-Z only. Letters outside ASCII,
// the neighbours of A and Z, and characters kept for odd bytes stay exactly as they were.
TEST(AsciiLowerTest, OnlyAToZChange) {
  struct Case {
    const char* name;
    std::vector<unsigned> text;
    std::vector<unsigned> expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"A to Z", {'A', 'M', 'Z'}, {'a', 'm', 'z'}},
      {"neighbours of the range", {'@', '[', '`', '{', 'a', 'z'}, {'@', '[', '`', '{', 'a', 'z'}},
      {"Latin letters beyond ASCII", {0xC9, 0xC4, 0x178}, {0xC9, 0xC4, 0x178}},
      {"full-width A", {0xFF21}, {0xFF21}},
      {"byte characters", {kByte + 'A', kByte + 0x83}, {kByte + 'A', kByte + 0x83}},
      {"NUL kept", {'A', 0, 'B'}, {'a', 0, 'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wxString text;
    for (unsigned code : c.text) text += wxUniChar(code);
    EXPECT_EQ(CodePoints(platform::AsciiLower(text)), c.expected);
  }
}

TEST(NativeFileNameTest, ConvertsThroughThePathLayer) {
  char pattern[] = "/tmp/qb_text_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const char* old = getenv("WINEPREFIX");
  const std::string saved = old ? old : "";
  setenv("WINEPREFIX", root.c_str(), 1);
  EXPECT_EQ(platform::NativeFileName(wxString::FromUTF8("C:\\ゲーム\\Skin")),
            wxString::FromUTF8((root + "/dosdevices/c:/ゲーム/Skin").c_str()));
  EXPECT_EQ(platform::NativeFileName(".\\Quillbar.ini"), wxString("./Quillbar.ini"));
  EXPECT_EQ(platform::ToLocalBytes(platform::NativeFileName(
                platform::FromLocalBytes("C:\\\x83Q\x81[\x83\x80\\RO\\skin\\Th\xE8me"))),
            root + "/dosdevices/c:/\x83Q\x81[\x83\x80/RO/skin/Th\xE8me");
  if (old) {
    setenv("WINEPREFIX", saved.c_str(), 1);
  } else {
    unsetenv("WINEPREFIX");
  }
  rmdir(root.c_str());
}

}  // namespace
