// Tests for reading packet length lines and files into the packet length table.
#include "capture/packet_length_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "real_game_data.h"

namespace {

using capture::AddPacketLengthLine;
using capture::kMaxPacketLengths;
using capture::ParsePacketLengthText;
using capture::SplitTextLines;

// Room for the full table plus one guard entry that must never be written.
constexpr int32_t kGuard = 0x5A5A5A5A;

struct Loaded {
  std::vector<int32_t> values;  // the stored entries, count of them
  int32_t guard;                // the entry behind the table's room
};

// Fills one slot more than kMaxPacketLengths with kGuard, parses from a count of 0, and reads the
// extra slot before the resize, which would otherwise drop it; an unchanged guard means the parse
// never wrote past the table's room.
Loaded ParseText(const std::string& text) {
  std::vector<int32_t> table(kMaxPacketLengths + 1, kGuard);
  int32_t count = 0;
  ParsePacketLengthText(text, table.data(), count);
  Loaded loaded;
  loaded.guard = table[kMaxPacketLengths];
  table.resize(static_cast<size_t>(count));
  loaded.values = table;
  return loaded;
}

// Has no guard slot: the count starts at 0, so one line's values land at the front, and the resize
// to the count drops the unwritten kGuard entries behind them.
std::vector<int32_t> ParseLine(const std::string& line) {
  std::vector<int32_t> table(kMaxPacketLengths, kGuard);
  int32_t count = 0;
  AddPacketLengthLine(line, table.data(), count);
  table.resize(static_cast<size_t>(count));
  return table;
}

// Binary mode keeps CR LF and lone CR intact for the line splitter; a missing file fails the
// EXPECT but still yields an empty string, so the size assertion that follows fails too.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LineCase {
  const char* line;
  std::vector<int32_t> values;
};

// Values are read as decimal prefixes ("0x10" gives 0, "12abc" gives 12), spaces vanish anywhere
// but a tab only at a field's start, and out-of-range numbers clamp: 99999999999 gives INT32_MAX,
// while -99999999999, being below -1, is stored as 0.
TEST(PacketLengthLine, FieldsAndValues) {
  const LineCase cases[] = {
      {"10,20,30", {10, 20, 30}},
      {"10, 20 ,30", {10, 20, 30}},
      {"1 0,2", {10, 2}},  // the space inside a number disappears
      {"10,,30", {10, 0, 30}},
      {",10", {0, 10}},
      {"10,", {10}},
      {"10,,,", {10}},
      {",", {0}},
      {",,", {0}},
      {",,10", {0, 0, 10}},
      {"", {}},
      {"    ", {}},
      {"#1,2", {}},
      {"  #1,2", {0, 2}},  // only the very first character makes a comment
      {" #comment", {0}},  // an indented comment moves every later id one place on
      {"10#x,20", {10, 20}},
      {"-1,0,12", {-1, 0, 12}},
      {"0x10", {0}},
      {"+7", {7}},
      {"abc,5", {0, 5}},
      {"12abc", {12}},
      {"\t10,\t20", {10, 20}},
      {"1\t0", {1}},
      // Below -1 means nothing to the reassembler: stored as "no length".
      {"-2,-100,-1", {0, 0, -1}},
      {"99999999999,-99999999999", {INT32_MAX, 0}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(std::string("line \"") + c.line + "\"");
    EXPECT_EQ(ParseLine(c.line), c.values);
  }
}

struct SplitCase {
  const char* text;
  std::vector<std::string> lines;
};

// CR LF counts as one line end, a lone CR or LF as one each, and a final line end opens no empty
// line, so "\n\n" gives two empty lines, not three.
TEST(PacketLengthText, SplitsLinesAtCrLfLfAndCr) {
  const SplitCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},  // the last line end makes no further line
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR are two line ends
      {"\n\n", {"", ""}},
      {"a\r", {"a"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(SplitTextLines(c.text), c.lines);
  }
}

// A trailing comma does not carry over to the next line: "1,2," adds 1 and 2, and ",3" then adds 0
// and 3; the header and blank lines add nothing.
TEST(PacketLengthText, LinesJoinIntoOneSequence) {
  EXPECT_EQ(ParseText("10,20\n30").values, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(ParseText("0,0,-1").values, (std::vector<int32_t>{0, 0, -1}));
  EXPECT_EQ(ParseText("# header\n\n1,2,\n  \n,3\n").values, (std::vector<int32_t>{1, 2, 0, 3}));
}

// Trace: "# lengths" adds nothing, "0,0,-1," adds three, the blank line nothing, "55,17," two, "
// #x" one 0 because its '#' is not the first character, and "3,37" two, for eight in all.
TEST(PacketLengthText, WindowsUnixAndOldMacLineEndsGiveTheSameTable) {
  const std::string unixText = "# lengths\n0,0,-1,\n\n55,17,\n #x\n3,37\n";
  std::string windowsText;
  std::string macText;
  for (char c : unixText) {
    windowsText += c == '\n' ? std::string("\r\n") : std::string(1, c);
    macText += c == '\n' ? '\r' : c;
  }
  const std::vector<int32_t> expected = {0, 0, -1, 55, 17, 0, 3, 37};
  EXPECT_EQ(ParseText(unixText).values, expected);
  EXPECT_EQ(ParseText(windowsText).values, expected);
  EXPECT_EQ(ParseText(macText).values, expected);
}

// Writes 1 to 1200, ten to a line; only the first 999 are stored, and the guard shows the 201
// values read after that are never written.
TEST(PacketLengthText, StoresTheFirst999ValuesAndReadsOn) {
  std::ostringstream text;
  for (int i = 0; i < 1200; ++i) text << (i + 1) << (i % 10 == 9 ? ",\n" : ",");
  const Loaded loaded = ParseText(text.str());
  ASSERT_EQ(loaded.values.size(), 999u);
  EXPECT_EQ(loaded.values.front(), 1);
  EXPECT_EQ(loaded.values.back(), 999);
  EXPECT_EQ(loaded.guard, kGuard);
}

TEST(PacketLengthText, ACountAlreadyFullStoresNothing) {
  std::vector<int32_t> table(kMaxPacketLengths + 1, kGuard);
  int32_t count = kMaxPacketLengths;
  AddPacketLengthLine("1,2,3", table.data(), count);
  EXPECT_EQ(count, kMaxPacketLengths);
  EXPECT_EQ(table[kMaxPacketLengths], kGuard);
}

// Indices are packet ids: 0x02B9 at 191 is the length of the hotkey list decoded elsewhere, and -1
// marks a variable length; the two counts pin down the whole file.
TEST(PacketLengthText, RealTableOfEAthena) {
  QB_SKIP_WITHOUT_REAL_DATA("packetlengths");
  const Loaded loaded =
      ParseText(ReadFile(testdata::RealDataFolder("packetlengths") + "/PacketLength.txt"));
  ASSERT_EQ(loaded.values.size(), 999u);
  EXPECT_EQ(loaded.values[0x02B9], 191);  // the hotkey list
  EXPECT_EQ(loaded.values[0x010F], -1);
  EXPECT_EQ(loaded.values[0x02A3], 0);
  EXPECT_EQ(loaded.values[0x02BD], 0);
  int nonZero = 0;
  int variable = 0;
  for (int32_t v : loaded.values) {
    nonZero += v != 0;
    variable += v == -1;
  }
  EXPECT_EQ(nonZero, 745);
  EXPECT_EQ(variable, 209);
}

// The same ids are checked against a second real table, whose entries at 0x008B and 0x023D differ
// from the first one.
TEST(PacketLengthText, RealTableOfTheClient) {
  QB_SKIP_WITHOUT_REAL_DATA("packetlengths");
  const Loaded client = ParseText(ReadFile(testdata::RealDataFolder("packetlengths") +
                                           "/PacketLength-client-2008-03-11.txt"));
  ASSERT_EQ(client.values.size(), 999u);
  EXPECT_EQ(client.values[0x02B9], 191);
  EXPECT_EQ(client.values[0x010F], -1);
  EXPECT_EQ(client.values[0x008B], 23);  // 2 in the other table
  EXPECT_EQ(client.values[0x023D], 6);   // variable in the other table
}

}  // namespace
