// Builds IPv4 datagrams holding a TCP segment from a game server, for the capture's tests
// and benchmark.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Fields of one IPv4 datagram holding a TCP segment; everything not named is zero.
struct Segment {
  uint8_t source[4] = {0x0A, 0x00, 0x00, 0x01};
  uint8_t destination[4] = {0x0A, 0x00, 0x00, 0x02};
  uint16_t sourcePort = 6900;
  uint16_t destinationPort = 50000;
  uint8_t flags = 0x18;  // ACK PSH
};

inline std::vector<uint8_t> BuildDatagram(const Segment& s, const uint8_t* payload,
                                           size_t payloadLength) {
  const size_t total = 20 + 20 + payloadLength;
  std::vector<uint8_t> d(total, 0);
  // RFC 791: version and IHL at 0, total length at 2 (big-endian), flags and fragment
  // offset at 6, time to live at 8, protocol at 9, source address at 12, destination at 16.
  d[0] = 0x45;
  d[2] = static_cast<uint8_t>(total >> 8);
  d[3] = static_cast<uint8_t>(total);
  d[6] = 0x40;
  d[8] = 64;
  d[9] = 6;
  std::copy(s.source, s.source + 4, d.begin() + 12);
  std::copy(s.destination, s.destination + 4, d.begin() + 16);
  // RFC 793, from byte 20: source port at 0 and destination port at 2 (big-endian),
  // data offset in the high four bits of 12, flags at 13, window at 14.
  d[20] = static_cast<uint8_t>(s.sourcePort >> 8);
  d[21] = static_cast<uint8_t>(s.sourcePort);
  d[22] = static_cast<uint8_t>(s.destinationPort >> 8);
  d[23] = static_cast<uint8_t>(s.destinationPort);
  d[32] = 0x50;
  d[33] = s.flags;
  d[34] = 0xFF;
  d[35] = 0xFF;
  std::copy(payload, payload + payloadLength, d.begin() + 40);
  return d;
}
