// Tests for reading the game's item name table byte for byte.
#include "window/item_name_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "real_game_data.h"

namespace {

using std::string_literals::operator""s;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ParseItemNameTableTest, LineTable) {
  struct Case {
    std::string line;
    Pairs expected;
  };
  const std::vector<Case> cases = {
      {"12#Apple#", {{"12", "Apple"}}},
      {"12#Apple#xyz", {{"12", "Apple#xy"}}},
      {"12#Apple#\t", {{"12", "Apple#"}}},
      {"12#A#B#", {{"12", "A#B"}}},
      {"x12#Apple#", {{"x12", "Apple"}}},
      {"//12#Apple#", {{"//12", "Apple"}}},
      {"#12#Apple#", {{"", "12#Apple"}}},
      {"12#Apple", {}},
      {"12##", {}},
      {"Apple#12#", {}},
      {"", {}},
      {"1#a#", {{"1", "a"}}},
      {"12###A#", {}},
      {"12##3#A#", {{"12", "#3#A"}}},
      {"1292#\xB0\xAD\xC8\xAD_\xC4\xAB\xC5\xB8\xB8\xA3#",
       {{"1292", "\xB0\xAD\xC8\xAD_\xC4\xAB\xC5\xB8\xB8\xA3"}}},
      {"\xEF\xBB\xBF" "501#Red_Potion#", {{"\xEF\xBB\xBF" "501", "Red_Potion"}}},  // BOM kept
      {"5#a\0b#"s, {{"5", "a\0b"s}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseItemNameTable(c.line), c.expected) << c.line;
  }
}

TEST(ParseItemNameTableTest, LineEnds) {
  const Pairs four = {{"1", "A"}, {"2", "B"}, {"3", "C"}, {"4", "D"}};
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"LF", "1#A#\n2#B#\n3#C#\n4#D#\n"},
      {"CR LF", "1#A#\r\n2#B#\r\n3#C#\r\n4#D#\r\n"},
      {"lone CR", "1#A#\r2#B#\r3#C#\r4#D#\r"},
      {"mixed, no final line end", "1#A#\r\n2#B#\n3#C#\r4#D#"},
      {"empty lines between", "1#A#\r\r2#B#\n\n3#C#\r\n\r\n4#D#\n\r"},
      {"other lines skipped", "// head\n1#A#\nno match\r\n2#B#\r3#C#\n\n4#D#\nx#y#"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseItemNameTable(c.second), four) << c.first;
  }
  EXPECT_TRUE(ParseItemNameTable("").empty());
  EXPECT_TRUE(ParseItemNameTable("\r\n\r\n").empty());
}

TEST(ParseItemNameTableTest, EveryLineKeptInOrderSoTheLaterWins) {
  EXPECT_EQ(ParseItemNameTable("12#Old#\n13#X#\n12#New#\n"),
            (Pairs{{"12", "Old"}, {"13", "X"}, {"12", "New"}}));
}

// The hand-written matcher against a regular expression engine of the same syntax.
TEST(ItemNameLineMatchesTest, AgreesWithExtendedRegex) {
  const std::regex pattern("[0-9]+#[^#]+#", std::regex::extended);
  auto check = [&](const std::string& line) {
    ASSERT_EQ(ItemNameLineMatches(line), std::regex_search(line, pattern))
        << "line of " << line.size() << " bytes: \"" << line << "\"";
  };
  // Every line of up to 7 bytes over a small alphabet that holds each kind of byte.
  const std::string small = "1#a\xB0";
  for (size_t length = 0; length <= 7; ++length) {
    std::vector<size_t> digits(length, 0);
    for (;;) {
      std::string line;
      for (size_t d : digits) line += small[d];
      check(line);
      size_t i = 0;
      while (i < length && ++digits[i] == small.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
  // Longer random lines over a wider alphabet.
  const std::string wide = "0123456789####ab /\t\xB0\xFF\x01"s + '\0';
  std::mt19937 random(2024);
  for (int round = 0; round < 100000; ++round) {
    std::string line(random() % 40, ' ');
    for (char& c : line) c = wide[random() % wide.size()];
    check(line);
  }
}

// The real tables, read where the shared test data lives.
std::string ReadTable(const std::string& name) {
  std::ifstream in(testdata::RealDataFolder("itemnames") + "/" + name, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct RealTable {
  const char* file;
  size_t bytes;
  size_t pairs;           // matching lines
  size_t distinctKeys;
  size_t decimalPairs;    // pairs whose key is a decimal id as "%d" writes it
  size_t decimalKeys;
};

// Expected numbers computed from the files with the shell, independently of this code:
//   pairs:         LC_ALL=C grep -cE '[0-9]+#[^#]+#' FILE
//   distinctKeys:  LC_ALL=C grep -E '[0-9]+#[^#]+#' FILE | cut -d'#' -f1 | sort -u | wc -l
//   decimalPairs:  ... | cut -d'#' -f1 | LC_ALL=C grep -cE '^[1-9][0-9]*$'
//   decimalKeys:   ... | cut -d'#' -f1 | LC_ALL=C grep -E '^[1-9][0-9]*$' | sort -u | wc -l
// The three cerescp keys that are not ids are commented-out entries ("//5820").
const RealTable kRealTables[] = {
    {"cerescp_idnum2itemdisplaynametable.txt", 217639, 8011, 8000, 8008, 7997},
    {"jedzkie_data_idnum2itemdisplaynametable.txt", 189059, 8406, 8406, 8406, 8406},
};

bool IsDecimalId(const std::string& key) {
  if (key.empty() || key.size() > 9 || key[0] < '1' || key[0] > '9') return false;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

TEST(ParseItemNameTableTest, RealTablesLoadWhole) {
  QB_SKIP_WITHOUT_REAL_DATA("itemnames");
  for (const RealTable& t : kRealTables) {
    const std::string bytes = ReadTable(t.file);
    ASSERT_EQ(bytes.size(), t.bytes) << t.file;
    const Pairs pairs = ParseItemNameTable(bytes);
    EXPECT_EQ(pairs.size(), t.pairs) << t.file;
    std::map<std::string, std::string> table;  // later lines win, as in the window's map
    size_t decimalPairs = 0;
    for (const auto& p : pairs) {
      table[p.first] = p.second;
      if (IsDecimalId(p.first)) ++decimalPairs;
    }
    EXPECT_EQ(table.size(), t.distinctKeys) << t.file;
    EXPECT_EQ(decimalPairs, t.decimalPairs) << t.file;
    // Every id is found under the text "%d" makes of it.
    std::set<std::string> found;
    for (const auto& p : pairs) {
      if (!IsDecimalId(p.first)) continue;
      const std::string key = std::to_string(std::stoi(p.first));
      ASSERT_EQ(table.count(key), 1u) << t.file << " id " << p.first;
      found.insert(key);
    }
    EXPECT_EQ(found.size(), t.decimalKeys) << t.file;
  }
}

TEST(ParseItemNameTableTest, RealTableDetails) {
  QB_SKIP_WITHOUT_REAL_DATA("itemnames");
  std::map<std::string, std::string> cerescp;
  std::vector<std::string> names9999;
  for (const auto& p : ParseItemNameTable(ReadTable("cerescp_idnum2itemdisplaynametable.txt"))) {
    cerescp[p.first] = p.second;
    if (p.first == "9999") names9999.push_back(p.second);
  }
  // grep -nE '^9999#' gives 7 lines; the last one (line 7484) wins.
  EXPECT_EQ(names9999.size(), 7u);
  EXPECT_EQ(cerescp["9999"], "Brazil_Twin_Ribbon");
  EXPECT_EQ(cerescp["//5820"], "Black_Fairy_Ears");
  // "5394#Bubble_Gum_Low#" followed by four tabs: the last byte only is dropped.
  EXPECT_EQ(cerescp["5394"], "Bubble_Gum_Low#\t\t\t");
  EXPECT_EQ(cerescp["501"], "Red_Potion");

  std::map<std::string, std::string> jedzkie;
  for (const auto& p : ParseItemNameTable(ReadTable("jedzkie_data_idnum2itemdisplaynametable.txt"))) {
    jedzkie[p.first] = p.second;
  }
  // CP949 bytes exactly as `grep '^1292#' | xxd` shows them.
  EXPECT_EQ(jedzkie["1292"], "\xB0\xAD\xC8\xAD_\xC4\xAB\xC5\xB8\xB8\xA3");
}

}  // namespace
