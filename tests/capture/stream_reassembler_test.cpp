// Tests for cutting the server's byte stream into game packets.
#include "capture/stream_reassembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "packet_recorder.h"

namespace {

using capture::PacketLengths;
using capture::ReassembleStream;
using capture::StreamState;

// The test's packet length table; ids not named here have no length.
std::vector<int32_t> MakeTable() {
  // 0 means no length and -1 a variable length, taken from the two little-endian bytes after the
  // id: 0F 01 08 00 is an 8-byte packet.
  std::vector<int32_t> t(999, 0);
  t[0x0080] = 7;
  t[0x0081] = 3;
  t[0x0082] = 1;  // shorter than the id itself
  t[0x010F] = -1;
  t[0x0195] = -1;
  // 0x02A3 and 0x02BD are cut by their lengths but never dispatched.
  t[0x02A3] = 6;
  t[0x02BD] = -1;
  t[0x0300] = 70000;  // more than the stream can ever hold
  // With a table count of 700, every id from 700 up is outside the table, so 0x02BC (700) is
  // refused although it has a length of 4.
  t[0x02BC] = 4;      // id 700: only a count of 700 keeps it out
  return t;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Fill(size_t n, uint8_t byte) { return Bytes(n, byte); }

// One payload handed to ReassembleStream, its expected return (0 all consumed, 1 bytes left in the
// carry, -1 the rest dropped) and the carry afterwards.
struct Step {
  Bytes payload;
  int result;
  Bytes carryAfter;
};

// tableCount is the number of table entries in use, so one table can test the id limit; carried is
// preloaded into the state before the first payload.
struct Case {
  const char* name;
  int32_t tableCount;
  Bytes carried;  // the carry before the first payload
  std::vector<Step> steps;
  std::vector<Packet> dispatched;
};

std::vector<Case> Cases() {
  const Bytes p80 = {0x80, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  const Bytes p81 = {0x81, 0x00, 0x09};
  // 4 bytes, then 4 plus 32763 is 32767, is carried; the first 0xCC makes 32768 and dispatches it,
  // and p81 behind it in the same payload goes out too.
  const Bytes big8000Head = {0x95, 0x01, 0x00, 0x80};  // variable, 0x8000 = 32768 bytes
  // 4 plus 40000 plus 25531 is exactly 65535, the largest length the field can give, and the carry
  // holds all of it.
  const Bytes bigFFFFHead = {0x95, 0x01, 0xFF, 0xFF};  // variable, 65535 bytes
  // Fixed 70000: 60000 then 65535 bytes are carried, one more byte overflows and the whole carry
  // is dropped; likewise 65000 plus 600.
  const Bytes huge = {0x00, 0x03};                     // fixed 70000 bytes
  // After -1 the carry is empty and the next payload is read from its first byte as a packet
  // start, which is how the stream gets back in step.
  return {
      {"two packets in one payload", 999, {},
       {{Join({p80, p81}), 0, {}}},
       {{0x0080, p80}, {0x0081, p81}}},
      {"a packet split over two payloads", 999, {},
       {{{0x80, 0x00, 0x01, 0x02}, 1, {0x80, 0x00, 0x01, 0x02}},
        {{0x03, 0x04, 0x05}, 0, {}}},
       {{0x0080, p80}}},
      {"one byte behind a packet is carried and completes the next id", 999, {},
       {{Join({p80, {0x81}}), 1, {0x81}},
        {{0x00, 0x09}, 0, {}}},
       {{0x0080, p80}, {0x0081, p81}}},
      {"a variable-length packet of which 3 bytes arrived is carried whole", 999, {},
       {{{0x0F, 0x01, 0x08}, 1, {0x0F, 0x01, 0x08}},
        {{0x00, 0xAA, 0xBB, 0xCC, 0xDD}, 0, {}}},
       {{0x010F, {0x0F, 0x01, 0x08, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}}}},
      {"a length field of 0x8000 is unsigned and the packet waits for all of it", 999, {},
       {{big8000Head, 1, big8000Head},
        {Fill(32763, 0xCC), 1, Join({big8000Head, Fill(32763, 0xCC)})},
        {{0xCC, 0x81, 0x00, 0x09}, 0, {}}},
       {{0x0195, Join({big8000Head, Fill(32764, 0xCC)})}, {0x0081, p81}}},
      {"a variable-length packet of 65535 bytes fits", 999, {},
       {{Join({bigFFFFHead, Fill(40000, 0x11)}), 1, Join({bigFFFFHead, Fill(40000, 0x11)})},
        {Fill(25531, 0x11), 0, {}}},
       {{0x0195, Join({bigFFFFHead, Fill(65531, 0x11)})}}},
      {"0x02A3 and 0x02BD are cut and skipped, the packet behind them still goes", 999, {},
       {{Join({{0xA3, 0x02, 0xA1, 0xA2, 0xA3, 0xA4}, {0xBD, 0x02, 0x05, 0x00, 0xB1}, p81}), 0, {}}},
       {{0x0081, p81}}},
      {"an id at the table's count drops the rest, earlier packets went out", 700,
       {0x80, 0x00, 0x01},
       {{Join({{0x02, 0x03, 0x04, 0x05}, p81, {0xBC, 0x02, 0x00, 0x00}, p81}), -1, {}}},
       {{0x0080, p80}, {0x0081, p81}}},
      {"an id without a length drops the rest", 999, {},
       {{Join({p81, {0x01, 0x00, 0x00, 0x00}, p81}), -1, {}},
        {p81, 0, {}}},  // the next payload is read from its first byte as a packet
       {{0x0081, p81}, {0x0081, p81}}},
      {"a table of no entries drops every payload that holds an id", 0, {},
       {{p81, -1, {}}, {{}, 0, {}}, {{0x81}, 1, {0x81}}, {{0x00, 0x09}, -1, {}}},
       {}},
      {"a variable-length field below 4 puts the stream out of step", 999,
       {0x80, 0x00, 0x01, 0x02, 0x03},
       {{{0x04, 0x05, 0x0F, 0x01, 0x03, 0x00, 0xEE}, -1, {}},
        {{0x0F, 0x01, 0x00, 0x00}, -1, {}},
        {p81, 0, {}}},
       {{0x0080, p80}, {0x0081, p81}}},
      // Found by fuzz_stream: a length of 1 was cut as a packet, its id half outside it, and
      // the next id was read from the middle of this one.
      {"a fixed length of 1 cannot hold the id and puts the stream out of step", 999, {},
       {{Join({p81, {0x82, 0x00, 0x81, 0x00, 0x09}}), -1, {}},
        {p81, 0, {}}},
       {{0x0081, p81}, {0x0081, p81}}},
      {"65000 bytes carried and 600 more drop both", 999,
       Join({huge, Fill(64998, 0x22)}),
       {{Fill(600, 0x33), -1, {}}},
       {}},
      {"a packet longer than 65535 bytes is carried until it overflows, then dropped", 999, {},
       {{Join({huge, Fill(59998, 0x44)}), 1, Join({huge, Fill(59998, 0x44)})},
        {Fill(5535, 0x44), 1, Join({huge, Fill(65533, 0x44)})},
        {{0x44}, -1, {}},
        {p81, 0, {}}},
       {{0x0081, p81}}},
      {"an empty payload leaves the carry alone", 999, {0x80, 0x00},
       {{{}, 0, {0x80, 0x00}}},
       {}},
      {"a single byte is carried", 999, {},
       {{{0x81}, 1, {0x81}}},
       {}},
  };
}

// Each case gets a fresh state, its preloaded carry and a PacketLengths over the same table,
// limited to the case's count.
TEST(StreamReassembler, CasesTable) {
  const std::vector<int32_t> lengths = MakeTable();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const PacketLengths table{lengths.data(), c.tableCount};
    auto state = std::make_unique<StreamState>();
    std::copy(c.carried.begin(), c.carried.end(), state->carry);
    state->carryLength = static_cast<int32_t>(c.carried.size());

    std::vector<Packet> dispatched;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("payload " + std::to_string(i));
      const Step& step = c.steps[i];
      // Exactly the payload's bytes on the heap, so an over-read shows under the sanitizer.
      std::unique_ptr<uint8_t[]> payload(new uint8_t[step.payload.size()]);
      std::copy(step.payload.begin(), step.payload.end(), payload.get());
      const int result = ReassembleStream(payload.get(), static_cast<int32_t>(step.payload.size()),
                                          *state, table, Record, &dispatched);
      EXPECT_EQ(result, step.result);
      // Asserting the length first keeps the byte comparison, which reads carryLength bytes,
      // within what was checked.
      ASSERT_EQ(state->carryLength, static_cast<int32_t>(step.carryAfter.size()));
      EXPECT_TRUE(Bytes(state->carry, state->carry + state->carryLength) == step.carryAfter);
    }
    // Dispatches are compared once, after all of a case's payloads, so packets completed across
    // payloads count in order.
    EXPECT_EQ(dispatched, c.dispatched);
  }
}

// What a segment of a stream whose packet starts are not known must be before it is cut.
TEST(CutsIntoWholePackets, OnlyWholePacketsToTheLastByte) {
  // True only when the bytes are a run of complete packets that ends exactly on the last byte;
  // skipped ids count as complete, while nothing at all, a trailing byte or an unknown id gives
  // false.
  const std::vector<int32_t> lengths = MakeTable();
  const struct {
    const char* name;
    Bytes bytes;
    int32_t tableCount;
    bool whole;
  } cases[] = {
      {"one fixed-length packet", {0x81, 0x00, 0x09}, 999, true},
      {"fixed and variable lengths, skipped ids too",
       {0x80, 0x00, 1, 2, 3, 4, 5, 0xBD, 0x02, 0x05, 0x00, 0x51, 0xA3, 0x02, 1, 2, 3, 4}, 999, true},
      {"a byte behind the last packet", {0x81, 0x00, 0x09, 0x81}, 999, false},
      {"the last packet incomplete", {0x81, 0x00, 0x09, 0x80, 0x00, 0x01}, 999, false},
      {"a variable length whose field has not arrived", {0x95, 0x01, 0x06}, 999, false},
      {"a variable length below its own header", {0x95, 0x01, 0x03, 0x00}, 999, false},
      {"an id without a length", {0x83, 0x00, 0x09}, 999, false},
      {"a length shorter than the id", {0x82, 0x00}, 999, false},
      {"an id beyond the table", {0x81, 0x00, 0x09}, 0x81, false},
      {"nothing", {}, 999, false},
  };
  for (const auto& c : cases) {
    const PacketLengths table{lengths.data(), c.tableCount};
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
    // The empty case passes nullptr with a size of 0.
    EXPECT_EQ(capture::CutsIntoWholePackets(c.bytes.empty() ? nullptr : bytes.get(),
                                            c.bytes.size(), table),
              c.whole)
        << c.name;
  }
}

}  // namespace
