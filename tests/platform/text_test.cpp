// Tests for the conversions between toolkit strings and file bytes.
#include "platform/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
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

TEST(FromRawBytesTest, EveryByteValueBecomesTheCharOfThatValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const wxString text = platform::FromRawBytes(all);
  EXPECT_EQ(CodePoints(text), ByteValues(all));
  const wxScopedCharBuffer back = text.To8BitData();
  EXPECT_EQ(std::string(back.data(), back.length()), all);
}

TEST(FromRawBytesTest, RealItemTablesSurviveWhole) {
  QB_SKIP_WITHOUT_REAL_DATA("itemnames");
  for (const char* name : {"cerescp_idnum2itemdisplaynametable.txt",
                           "jedzkie_data_idnum2itemdisplaynametable.txt"}) {
    const std::string bytes = ReadShared(name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(CodePoints(platform::FromRawBytes(bytes)), ByteValues(bytes)) << name;
    // Both hold CP949 bytes, so read as locale text they fall back to a char per byte too.
    EXPECT_EQ(CodePoints(platform::FromLocalBytes(bytes)), ByteValues(bytes)) << name;
  }
}

TEST(FromRawBytesTest, AsciiKeysStayFindable) {
  // id 1292 with its CP949 name, as the jedzkie table holds it
  const std::string line = "1292#\xB0\xAD\xC8\xAD_\xC4\xAB\xC5\xB8\xB8\xA3#";
  const wxString text = platform::FromRawBytes(line);
  EXPECT_EQ(text.BeforeFirst('#'), wxString("1292"));
  EXPECT_EQ(text.length(), line.size());
}

struct LocalCase {
  const char* name;
  std::string bytes;
  std::vector<unsigned> expected;
};

TEST(FromLocalBytesTest, Table) {
  const std::vector<LocalCase> cases = {
      {"empty", "", {}},
      {"ASCII", "RoPath=C:\\RO", ByteValues("RoPath=C:\\RO")},
      {"UTF-8 Japanese", "エラー", {0x30A8, 0x30E9, 0x30FC}},
      {"UTF-8 four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"NUL kept", "a\0b"s, {'a', 0, 'b'}},
      // Not UTF-8: one character per byte, nothing lost.
      {"CP949", "\xB0\xAD\xC8\xAD", {0xB0, 0xAD, 0xC8, 0xAD}},
      {"truncated sequence", "ab\xE3\x82", {'a', 'b', 0xE3, 0x82}},
      {"overlong slash", "\xC0\xAF", {0xC0, 0xAF}},
      {"encoded surrogate", "\xED\xA0\x80", {0xED, 0xA0, 0x80}},
      {"beyond Unicode", "\xF4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},
      {"UTF-8 then one bad byte", "エ\xFF", {0xE3, 0x82, 0xA8, 0xFF}},
  };
  for (const LocalCase& c : cases) {
    EXPECT_EQ(CodePoints(platform::FromLocalBytes(c.bytes)), c.expected) << c.name;
  }
}

TEST(ToLocalBytesTest, GivesUtf8AndRoundTrips) {
  const std::vector<std::string> texts = {
      "", "RoPath", "スキルテーブルが読み込めません。", "Skills.iniを用意してください。",
      "C:\\ゲーム\\Ragnarok", "\xF0\x9F\x98\x80", "a\0b"s};
  for (const std::string& utf8 : texts) {
    const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
    EXPECT_EQ(platform::ToLocalBytes(text), utf8) << utf8;
    EXPECT_EQ(platform::FromLocalBytes(platform::ToLocalBytes(text)), text) << utf8;
  }
}

TEST(ToLocalBytesTest, CharWithoutUtf8FormDoesNotLoseTheRest) {
  wxString text("ab");
  text += wxUniChar(0xD800u);  // a lone surrogate
  text += "c";
  EXPECT_EQ(platform::ToLocalBytes(text), "ab\xEF\xBF\xBD" "c");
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
  if (old) {
    setenv("WINEPREFIX", saved.c_str(), 1);
  } else {
    unsetenv("WINEPREFIX");
  }
  rmdir(root.c_str());
}

}  // namespace
