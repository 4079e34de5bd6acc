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
  uint32_t sequence = 0;  // the sequence number of the payload's first byte
  uint8_t flags = 0x18;  // ACK PSH
  // The IPv4 header length in 32-bit words: the IHL field and the bytes written. With 4
  // the header stops after the source address; above 5 the options are NOPs (0x01).
  uint8_t ipWords = 5;
  uint16_t fragment = 0x4000;  // the flags and fragment offset word: DF, offset 0
  int32_t totalLength = -1;    // the Total Length field; -1 writes the true length
  size_t padding = 0;          // zero bytes behind the datagram, as a link layer pads it
};

inline std::vector<uint8_t> BuildDatagram(const Segment& s, const uint8_t* payload,
                                           size_t payloadLength) {
  const size_t ip = 4u * s.ipWords;
  const size_t total = ip + 20 + payloadLength;
  const size_t field = s.totalLength < 0 ? total : static_cast<size_t>(s.totalLength);
  std::vector<uint8_t> d(total + s.padding, 0);
  // RFC 791: version and IHL at 0, total length at 2 (big-endian), flags and fragment
  // offset at 6, time to live at 8, protocol at 9, source address at 12, destination at 16.
  d[0] = static_cast<uint8_t>(0x40 | (s.ipWords & 0x0F));
  d[2] = static_cast<uint8_t>(field >> 8);
  d[3] = static_cast<uint8_t>(field);
  d[6] = static_cast<uint8_t>(s.fragment >> 8);
  d[7] = static_cast<uint8_t>(s.fragment);
  d[8] = 64;
  d[9] = 6;
  std::copy(s.source, s.source + 4, d.begin() + 12);
  if (ip >= 20) std::copy(s.destination, s.destination + 4, d.begin() + 16);
  if (ip > 20) std::fill(d.begin() + 20, d.begin() + ip, 0x01);
  // RFC 793, from byte `ip`: source port at 0 and destination port at 2, sequence number at 4
  // (big-endian), data offset in the high four bits of 12, flags at 13, window at 14.
  d[ip + 0] = static_cast<uint8_t>(s.sourcePort >> 8);
  d[ip + 1] = static_cast<uint8_t>(s.sourcePort);
  d[ip + 2] = static_cast<uint8_t>(s.destinationPort >> 8);
  d[ip + 3] = static_cast<uint8_t>(s.destinationPort);
  d[ip + 4] = static_cast<uint8_t>(s.sequence >> 24);
  d[ip + 5] = static_cast<uint8_t>(s.sequence >> 16);
  d[ip + 6] = static_cast<uint8_t>(s.sequence >> 8);
  d[ip + 7] = static_cast<uint8_t>(s.sequence);
  d[ip + 12] = 0x50;
  d[ip + 13] = s.flags;
  d[ip + 14] = 0xFF;
  d[ip + 15] = 0xFF;
  std::copy(payload, payload + payloadLength, d.begin() + ip + 20);
  return d;
}
