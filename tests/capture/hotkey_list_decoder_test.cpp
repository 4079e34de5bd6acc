// Tests for decoding the hotkey list packet and for its trace lines.
#include "capture/hotkey_list_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using capture::DecodeHotkeyList;
using capture::HotkeyEntryLine;

// A whole 0x02B9 packet as it stands on the wire: the id, then 27 entries of
// type (1 byte), id (4 bytes LE, signed), amount (2 bytes LE, signed).
const std::vector<uint8_t> kHotkeyPacket = {
    0xB9, 0x02,                                // id 0x02B9
    0x00, 0xF5, 0x01, 0x00, 0x00, 0x03, 0x00,  //  0: item 501 x3
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //  1: empty
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //  2: empty
    0x01, 0x1C, 0x00, 0x00, 0x00, 0x0A, 0x00,  //  3: skill 28 lv 10
    0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,  //  4: amount FF FF
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00,  //  5: id FF FF FF FF
    0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,  //  6: type 0x80
    0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80,  //  7: id INT32_MIN, amount INT16_MIN
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //  8
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //  9
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 10
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 11
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 12
    0x01, 0x2A, 0x01, 0x00, 0x00, 0x05, 0x00,  // 13: skill 298 lv 5
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 14
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 15
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 16
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 17
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 18
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 19
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 20
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 21
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 22
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 23
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 24
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 25
    0x00, 0x12, 0x02, 0x00, 0x00, 0x63, 0x00,  // 26: item 530 x99, the packet's last bytes
};

struct EntryCase {
  int k;
  uint8_t type;
  int32_t id;
  int16_t amount;
  const char* line;
};

const EntryCase kEntries[] = {
    {0, 0, 501, 3, "    0: Flag=0 : ID=501 : Lv=3"},
    {1, 0, 0, 0, "    1: Flag=0 : ID=0 : Lv=0"},
    {3, 1, 28, 10, "    3: Flag=1 : ID=28 : Lv=10"},
    {4, 0, 0, -1, "    4: Flag=0 : ID=0 : Lv=-1"},
    {5, 0, -1, 1, "    5: Flag=0 : ID=-1 : Lv=1"},
    {6, 0x80, 1, 1, "    6: Flag=128 : ID=1 : Lv=1"},
    {7, 1, INT32_MIN, INT16_MIN, "    7: Flag=1 : ID=-2147483648 : Lv=-32768"},
    {13, 1, 298, 5, "    13: Flag=1 : ID=298 : Lv=5"},
    {26, 0, 530, 99, "    26: Flag=0 : ID=530 : Lv=99"},
};

TEST(HotkeyListDecoder, DecodesEveryEntryFromItsOffset) {
  ASSERT_EQ(kHotkeyPacket.size(), 191u);
  HotkeyList list;
  ASSERT_TRUE(DecodeHotkeyList(kHotkeyPacket.data(), 191, list));
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE("entry " + std::to_string(c.k));
    EXPECT_EQ(list.entries[c.k].type, c.type);
    EXPECT_EQ(list.entries[c.k].id, c.id);
    EXPECT_EQ(list.entries[c.k].amount, c.amount);
    EXPECT_EQ(HotkeyEntryLine(c.k, list.entries[c.k]), c.line);
  }
}

TEST(HotkeyListDecoder, BytesBehindTheListAreIgnored) {
  std::vector<uint8_t> longer = kHotkeyPacket;
  longer.insert(longer.end(), 9, 0xEE);  // a table length of 200
  HotkeyList fromLonger;
  HotkeyList fromExact;
  ASSERT_TRUE(DecodeHotkeyList(longer.data(), 200, fromLonger));
  ASSERT_TRUE(DecodeHotkeyList(kHotkeyPacket.data(), 191, fromExact));
  for (int k = 0; k < kHotkeySlotCount; ++k) {
    SCOPED_TRACE("entry " + std::to_string(k));
    EXPECT_EQ(HotkeyEntryLine(k, fromLonger.entries[k]), HotkeyEntryLine(k, fromExact.entries[k]));
  }
}

TEST(HotkeyListDecoder, ShorterPacketsAreNotDecodedAndLeaveTheListAlone) {
  for (int32_t length = 0; length < 191; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    // Exactly `length` bytes, so a read past them shows under the address sanitizer.
    std::vector<uint8_t> bytes(kHotkeyPacket.begin(), kHotkeyPacket.begin() + length);
    HotkeyList list;
    list.entries[0].id = 777;
    EXPECT_FALSE(DecodeHotkeyList(bytes.data(), length, list));
    EXPECT_EQ(list.entries[0].id, 777);
  }
  HotkeyList list;
  EXPECT_FALSE(DecodeHotkeyList(nullptr, 191, list));
}

}  // namespace
