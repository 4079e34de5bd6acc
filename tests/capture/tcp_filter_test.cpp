// Tests for keeping the game server's TCP segments and joining their payloads into packets.
#include "capture/tcp_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datagram_builder.h"
#include "packet_recorder.h"

namespace {

using capture::HandleIpPacket;
using capture::IsGameServerPort;
using capture::PacketLengths;
using capture::StreamState;

// The address as the state keeps it: its four bytes in header order.
uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

// Hands `datagram` over in a heap block of exactly its size, so that a read past its end
// shows under the address sanitizer.
void Feed(const Bytes& datagram, StreamState& state, const PacketLengths& table,
          std::vector<Packet>& dispatched) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size()]);
  std::copy(datagram.begin(), datagram.end(), exact.get());
  HandleIpPacket(exact.get(), static_cast<int32_t>(datagram.size()), state, table, Record,
                 &dispatched);
}

TEST(IsGameServerPort, OnlyTheThreeServerPorts) {
  struct {
    uint16_t port;
    bool game;
  } const cases[] = {
      {5121, true}, {6121, true},  {6900, true},  {0, false},     {80, false},
      {5120, false}, {6901, false}, {65535, false},
      {0xF41A, false},  // 6900 with its bytes swapped
  };
  for (const auto& c : cases) EXPECT_EQ(IsGameServerPort(c.port), c.game) << c.port;
}

// ---- The filter, one datagram at a time --------------------------------------------------
//
// Every case starts from the same state: following server A (10.0.0.1, port 6900) with one
// byte, 0x81, carried: the first half of the id of a 3-byte packet 0x0081. A payload 00 09
// from A completes it; from anywhere else the carry is gone first.
// Server A = 0A 00 00 01 port 1A F4 (6900); server B = C0 A8 01 05 port 14 01 (5121);
// client C = 0A 00 00 02 port C3 50 (50000).

struct FilterCase {
  const char* name;
  Bytes datagram;
  bool kept;  // false: ignored whole
  std::vector<Packet> dispatched;
  uint32_t address;  // the followed endpoint afterwards
  uint16_t port;
  Bytes carry;  // the carry afterwards
};

const uint32_t kServerA = Address(0x0A, 0x00, 0x00, 0x01);
const uint32_t kServerB = Address(0xC0, 0xA8, 0x01, 0x05);
const Packet k81 = {0x0081, {0x81, 0x00, 0x09}};

const std::vector<FilterCase>& FilterCases() {
  static const std::vector<FilterCase> cases = {
      {"data from the followed server completes the carried packet",
       {// IPv4 (RFC 791): version 4 IHL 5, TOS, total length 42, identification,
        // flags DF, TTL 64, protocol 6, checksum, source A, destination C
        0x45, 0x00, 0x00, 0x2A, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
        // TCP (RFC 793): source port 6900, destination port 50000, sequence, acknowledgement,
        // data offset 5, flags ACK PSH, window, checksum, urgent pointer
        0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x09},
       true, {k81}, kServerA, 6900, {}},
      {"a UDP datagram from port 6900 is ignored",
       {0x45, 0x00, 0x00, 0x2A, 0x00, 0x01, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00,  // protocol 17
        0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
        0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x16, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"FIN and ACK from port 6121 are ignored, data and all",
       {0x45, 0x00, 0x00, 0x2B, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x17, 0xE9, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x11, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // FIN ACK
        0x81, 0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"SYN from the followed server is ignored",
       {0x45, 0x00, 0x00, 0x2A, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
        0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x12, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // SYN ACK
        0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"RST from another server is ignored",
       {0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x04, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},  // RST
       false, {}, kServerA, 6900, {0x81}},
      {"the client's segment to port 6900 is ignored",
       {0x45, 0x00, 0x00, 0x2A, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0x0A, 0x00, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x01,                    // C to A
        0xC3, 0x50, 0x1A, 0xF4, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // 50000 to 6900
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"source port 5121 passes whatever the destination",
       {0x45, 0x00, 0x00, 0x2B, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x05, 0x08, 0x08, 0x08, 0x08,                    // B to 8.8.8.8
        0x14, 0x01, 0x00, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // 5121 to 80
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x81, 0x00, 0x09},
       true, {k81}, kServerB, 5121, {}},
      {"port 6121 of the same address is another endpoint",
       {0x45, 0x00, 0x00, 0x2B, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
        0x17, 0xE9, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // 6121
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x81, 0x00, 0x09},
       true, {k81}, kServerA, 6121, {}},
      {"IHL 6 puts the TCP header at byte 24",
       {0x46, 0x00, 0x00, 0x2E, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
        0x01, 0x01, 0x01, 0x00,  // options: NOP NOP NOP end
        0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x09},
       true, {k81}, kServerA, 6900, {}},
      {"data offset 8 puts the payload 32 bytes into the TCP header",
       {0x45, 0x00, 0x00, 0x37, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,  // B's address, A's port
        0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x80, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // data offset 8
        0x01, 0x01, 0x08, 0x0A, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09,  // NOP NOP timestamps
        0x81, 0x00, 0x09},
       true, {k81}, kServerB, 6900, {}},
      {"a data offset past the datagram's end is ignored and does not switch",
       {0x45, 0x00, 0x00, 0x2B, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0xF0, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // data offset 15: 60 bytes
        0x81, 0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"a TCP header cut short is ignored even when its data offset claims less",
       {0x45, 0x00, 0x00, 0x27, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x40, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x00},  // data offset 4; 19 bytes
       false, {}, kServerA, 6900, {0x81}},
      {"a pure acknowledgement from the followed server changes nothing",
       {0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
        0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},  // ACK
       true, {}, kServerA, 6900, {0x81}},
      {"a pure acknowledgement from another server switches and empties the carry",
       {0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},  // ACK
       true, {}, kServerB, 5121, {}},
      // A link layer pads a frame to its minimum size (60 bytes on Ethernet): what follows
      // the Total Length is not the segment's.
      {"link padding behind a pure acknowledgement is not payload",
       {0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,  // length 40
        0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
        0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // ACK
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00},              // padding to a 60-byte frame
       true, {}, kServerA, 6900, {0x81}},
      {"link padding behind a short payload is not carried",
       {0x45, 0x00, 0x00, 0x2B, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,  // length 43
        0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02,
        0x1A, 0xF4, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x09, 0x81,   // completes the carried packet, begins the next
        0x00, 0x00, 0x00},  // padding
       true, {k81}, kServerA, 6900, {0x81}},
      // The invalid datagrams below all come from server B: read as segments they would
      // switch the endpoint and drop A's carry.
      {"version 6 is ignored",
       {0x65, 0x00, 0x00, 0x2B, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x81, 0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"IHL 4 is ignored even with a TCP header behind its 16 bytes",
       {0x44, 0x00, 0x00, 0x27, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,  // IHL 4
        0xC0, 0xA8, 0x01, 0x05,                                                  // no destination
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x81, 0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"a Total Length below the headers is ignored",
       {0x45, 0x00, 0x00, 0x27, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,  // length 39
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x81, 0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"a Total Length above the bytes received is ignored",
       {0x45, 0x00, 0x00, 0x2C, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,  // length 44
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x81, 0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"a first fragment is ignored",
       {0x45, 0x00, 0x00, 0x2B, 0x00, 0x01, 0x20, 0x00, 0x40, 0x06, 0x00, 0x00,  // MF, offset 0
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x81, 0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
      {"a later fragment is ignored though its data looks like a TCP header",
       {0x45, 0x00, 0x00, 0x2B, 0x00, 0x01, 0x00, 0x03, 0x40, 0x06, 0x00, 0x00,  // offset 24 bytes
        0xC0, 0xA8, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x02,
        0x14, 0x01, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0x81, 0x00, 0x09},
       false, {}, kServerA, 6900, {0x81}},
  };
  return cases;
}

std::vector<int32_t> FilterTable() {
  std::vector<int32_t> t(999, 0);
  t[0x0081] = 3;
  return t;
}

std::unique_ptr<StreamState> FollowingServerA() {
  auto state = std::make_unique<StreamState>();
  state->sourceAddress = kServerA;
  state->sourcePort = 6900;
  state->carry[0] = 0x81;
  state->carryLength = 1;
  return state;
}

TEST(HandleIpPacket, FilterCases) {
  const std::vector<int32_t> lengths = FilterTable();
  const PacketLengths table{lengths.data(), static_cast<int32_t>(lengths.size())};
  for (const FilterCase& c : FilterCases()) {
    SCOPED_TRACE(c.name);
    auto state = FollowingServerA();
    std::vector<Packet> dispatched;
    Feed(c.datagram, *state, table, dispatched);
    EXPECT_EQ(dispatched, c.dispatched);
    EXPECT_EQ(state->sourceAddress, c.address);
    EXPECT_EQ(state->sourcePort, c.port);
    EXPECT_EQ(Bytes(state->carry, state->carry + state->carryLength), c.carry);
  }
}

TEST(HandleIpPacket, EveryTruncationOfAKeptSegmentIsHandled) {
  const std::vector<int32_t> lengths = FilterTable();
  const PacketLengths table{lengths.data(), static_cast<int32_t>(lengths.size())};
  for (const FilterCase& c : FilterCases()) {
    if (!c.kept) continue;
    const size_t totalLength = static_cast<size_t>((c.datagram[2] << 8) | c.datagram[3]);
    for (size_t length = 0; length < c.datagram.size(); ++length) {
      SCOPED_TRACE(std::string(c.name) + ", cut to " + std::to_string(length) + " bytes");
      auto state = FollowingServerA();
      std::vector<Packet> dispatched;
      Feed(Bytes(c.datagram.begin(), c.datagram.begin() + length), *state, table, dispatched);
      if (length < totalLength) {
        // Less than the datagram announces: ignored, the state exactly as it was.
        EXPECT_TRUE(dispatched.empty());
        EXPECT_EQ(state->sourceAddress, kServerA);
        EXPECT_EQ(state->sourcePort, 6900);
        EXPECT_EQ(Bytes(state->carry, state->carry + state->carryLength), Bytes{0x81});
      } else {
        // Only link padding was cut: the same as the whole frame.
        EXPECT_EQ(dispatched, c.dispatched);
        EXPECT_EQ(state->sourceAddress, c.address);
        EXPECT_EQ(state->sourcePort, c.port);
        EXPECT_EQ(Bytes(state->carry, state->carry + state->carryLength), c.carry);
      }
    }
  }
}

TEST(HandleIpPacket, EmptyAndOverlongHeaderDatagramsAreIgnored) {
  const std::vector<int32_t> lengths = FilterTable();
  const PacketLengths table{lengths.data(), static_cast<int32_t>(lengths.size())};
  auto state = FollowingServerA();
  std::vector<Packet> dispatched;
  HandleIpPacket(nullptr, 0, *state, table, Record, &dispatched);
  // The largest header lengths the fields can announce, on a datagram of the bare minimum.
  Bytes maxHeaders(40, 0xFF);
  maxHeaders[9] = 6;
  maxHeaders[0] = 0x4F;  // IHL 15: 60 bytes
  Feed(maxHeaders, *state, table, dispatched);
  EXPECT_TRUE(dispatched.empty());
  EXPECT_EQ(state->sourceAddress, kServerA);
  EXPECT_EQ(state->carryLength, 1);
}

// ---- The stream, cut into segments at every point ----------------------------------------

TEST(HandleIpPacket, TheDatagramBuilderWritesTheWireFormat) {
  const Bytes payload = {0x00, 0x09};
  Bytes built = BuildDatagram(Segment(), payload.data(), payload.size());
  Bytes expected = FilterCases()[0].datagram;
  // The literal case carries an identification and sequence numbers that nobody reads.
  expected[5] = 0x00;
  expected[27] = 0x00;
  expected[31] = 0x00;
  EXPECT_EQ(built, expected);
}

std::vector<int32_t> StreamTable() {
  std::vector<int32_t> t(999, 0);
  t[0x0080] = 7;
  t[0x0081] = 3;
  t[0x010F] = -1;
  t[0x0195] = -1;
  t[0x02A3] = 6;  // the real tables give these two no length; here the stream stays in step
  t[0x02BD] = -1;
  t[0x02B9] = 191;
  return t;
}

Bytes HotkeyListPacket(uint8_t seed) {
  Bytes p = {0xB9, 0x02};
  for (int k = 0; k < 27; ++k) {
    const uint8_t entry[7] = {static_cast<uint8_t>(k & 1), static_cast<uint8_t>(seed + k), 0x01,
                              0x00, 0x00, static_cast<uint8_t>(k), 0x00};
    p.insert(p.end(), entry, entry + 7);
  }
  return p;
}

struct Stream {
  Bytes bytes;
  std::vector<Packet> expected;  // what must be dispatched, in order
};

Stream MakeStream(const std::vector<Bytes>& packets) {
  Stream s;
  for (const Bytes& p : packets) {
    s.bytes.insert(s.bytes.end(), p.begin(), p.end());
    const uint16_t id = static_cast<uint16_t>(p[0] | (p[1] << 8));
    if (id != 0x02A3 && id != 0x02BD) s.expected.push_back(Packet{id, p});
  }
  return s;
}

const Bytes kFixed = {0x80, 0x00, 0x11, 0x12, 0x13, 0x14, 0x15};
const Bytes kSkillList = {0x0F, 0x01, 0x09, 0x00, 0x21, 0x22, 0x23, 0x24, 0x25};
const Bytes kSkippedFixed = {0xA3, 0x02, 0x31, 0x32, 0x33, 0x34};
const Bytes kVariable = {0x95, 0x01, 0x06, 0x00, 0x41, 0x42};
const Bytes kSkippedVariable = {0xBD, 0x02, 0x05, 0x00, 0x51};
const Bytes kShort = {0x81, 0x00, 0x61};

std::vector<Packet> FeedSegments(const Bytes& stream, const std::vector<size_t>& cuts) {
  const std::vector<int32_t> lengths = StreamTable();
  const PacketLengths table{lengths.data(), static_cast<int32_t>(lengths.size())};
  auto state = std::make_unique<StreamState>();
  std::vector<Packet> dispatched;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : stream.size();
    Feed(BuildDatagram(Segment(), stream.data() + from, to - from), *state, table, dispatched);
    from = to;
  }
  EXPECT_EQ(state->carryLength, 0);
  return dispatched;
}

TEST(HandleIpPacket, StreamCutAtEverySplitPointGivesTheSamePackets) {
  const Stream s = MakeStream({kFixed, kSkillList, HotkeyListPacket(1), kSkippedFixed, kVariable,
                               kSkippedVariable, kShort, HotkeyListPacket(100), kFixed,
                               kSkillList});
  ASSERT_EQ(FeedSegments(s.bytes, {}), s.expected);
  for (size_t cut = 0; cut <= s.bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ASSERT_EQ(FeedSegments(s.bytes, {cut}), s.expected);
  }
}

TEST(HandleIpPacket, StreamCutAtEveryPairOfSplitPointsGivesTheSamePackets) {
  const Stream s = MakeStream(
      {kSkillList, kFixed, kSkippedVariable, kShort, kSkippedFixed, kVariable, kShort, kFixed});
  for (size_t first = 0; first <= s.bytes.size(); ++first) {
    for (size_t second = first; second <= s.bytes.size(); ++second) {
      SCOPED_TRACE("cuts at " + std::to_string(first) + " and " + std::to_string(second));
      ASSERT_EQ(FeedSegments(s.bytes, {first, second}), s.expected);
    }
  }
}

// A short datagram from the followed server between two segments of a hotkey list: none of
// its bytes may enter the stream, whatever point of the list it falls on.
TEST(HandleIpPacket, ShortDatagramsInsideAHotkeyListLeaveItWhole) {
  Segment paddedAck;
  paddedAck.flags = 0x10;  // ACK
  paddedAck.padding = 6;   // 40 bytes padded to a 60-byte Ethernet frame
  Segment ihl4;
  ihl4.ipWords = 4;
  Segment belowHeaders;
  belowHeaders.totalLength = 39;
  Segment beyondReceived;
  beyondReceived.totalLength = 47;
  Segment firstFragment;
  firstFragment.fragment = 0x2000;  // MF
  Segment laterFragment;
  laterFragment.fragment = 0x0017;  // offset 184 bytes
  const struct {
    const char* name;
    Segment segment;
    Bytes payload;
  } interlopers[] = {
      {"a padded pure acknowledgement", paddedAck, {}},
      {"IHL 4", ihl4, Bytes(6, 0x00)},
      {"a Total Length below the headers", belowHeaders, Bytes(6, 0x00)},
      {"a Total Length above the bytes received", beyondReceived, Bytes(6, 0x00)},
      {"a first fragment", firstFragment, Bytes(6, 0x00)},
      {"a later fragment", laterFragment, Bytes(6, 0x00)},
  };
  const std::vector<int32_t> lengths = StreamTable();
  const PacketLengths table{lengths.data(), static_cast<int32_t>(lengths.size())};
  const Bytes list = HotkeyListPacket(7);
  const std::vector<Packet> expected = {Packet{0x02B9, list}};
  for (const auto& interloper : interlopers) {
    for (size_t cut = 0; cut <= list.size(); ++cut) {
      SCOPED_TRACE(std::string(interloper.name) + " at byte " + std::to_string(cut));
      auto state = std::make_unique<StreamState>();
      std::vector<Packet> dispatched;
      Feed(BuildDatagram(Segment(), list.data(), cut), *state, table, dispatched);
      Feed(BuildDatagram(interloper.segment, interloper.payload.data(), interloper.payload.size()),
           *state, table, dispatched);
      Feed(BuildDatagram(Segment(), list.data() + cut, list.size() - cut), *state, table,
           dispatched);
      ASSERT_EQ(dispatched, expected);
      ASSERT_EQ(state->carryLength, 0);
    }
  }
}

}  // namespace
