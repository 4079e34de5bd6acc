// Keeps the TCP segments that a game server sends and follows one connection in sequence order.
#include "capture/tcp_filter.h"

#include "common/byte_reader.h"
#include "capture/stream_reassembler.h"

namespace capture {

namespace {

// RFC 791: the fixed part of the IPv4 header.
constexpr size_t kIpMinHeader = 20;
constexpr size_t kIpVersionIhl = 0;  // high four bits: version; low four: header length in words
constexpr size_t kIpTotalLength = 2;
constexpr size_t kIpFragment = 6;  // flags (DF 0x4000, MF 0x2000) and the 13-bit offset
constexpr size_t kIpProtocol = 9;
constexpr size_t kIpSourceAddress = 12;
constexpr size_t kIpDestinationAddress = 16;
constexpr uint8_t kIpVersion4 = 4;
constexpr uint16_t kIpMoreFragments = 0x2000;
constexpr uint16_t kIpFragmentOffset = 0x1FFF;
constexpr uint8_t kProtocolTcp = 6;

// RFC 793: offsets from the TCP header's first byte.
constexpr size_t kTcpMinHeader = 20;
constexpr size_t kTcpSourcePort = 0;
constexpr size_t kTcpDestinationPort = 2;
constexpr size_t kTcpSequence = 4;
constexpr size_t kTcpDataOffset = 12;  // high four bits: header length in 32-bit words
constexpr size_t kTcpFlags = 13;
constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpRst = 0x04;

// How far `sequence` lies after `expected`, negative when before: RFC 793 arithmetic, the
// difference modulo 2^32 read as a signed number. Never compare sequence numbers with `<`:
// a stream crosses the wrap at 2^32 every 4 GiB.
int32_t SequenceAhead(uint32_t sequence, uint32_t expected) {
  const uint32_t difference = sequence - expected;
  // Spelled out rather than cast: before C++20 an unsigned value above INT32_MAX has no
  // portable conversion to int32_t.
  if (difference <= 0x7FFFFFFFu) return static_cast<int32_t>(difference);
  return -static_cast<int32_t>(0u - difference - 1u) - 1;
}

}  // namespace

bool IsGameServerPort(uint16_t port) { return port == 5121 || port == 6121 || port == 6900; }

void HandleIpPacket(const uint8_t* data, int32_t length, StreamState& state,
                    const PacketLengths& table, GamePacketHandler handler, void* context) {
  if (data == nullptr || length < 0) return;
  const size_t received = static_cast<size_t>(length);
  if (received < kIpMinHeader) return;

  // The header lengths in a fixed order, each checked against what the one before it made
  // sure of, so no field is read from bytes the datagram does not have.
  uint8_t versionIhl = 0;
  if (!ReadU8(data, received, kIpVersionIhl, versionIhl)) return;
  if ((versionIhl >> 4) != kIpVersion4) return;
  const size_t ipHeader = 4u * (versionIhl & 0x0F);
  if (ipHeader < kIpMinHeader) return;

  // A packet socket hands over the frame's whole network-layer part, and a link layer pads
  // short frames (Ethernet to 60 bytes, so every 40-byte acknowledgement arrives with 6 zero
  // bytes behind it). The datagram ends where its Total Length says; the rest is not ours.
  // A Total Length above what arrived is a datagram cut short, never read in part.
  uint16_t totalLength = 0;
  if (!ReadBE16(data, received, kIpTotalLength, totalLength)) return;
  const size_t size = totalLength;
  if (size > received) return;
  // The fixed TCP header must fit behind the IPv4 header before any of its fields is read.
  if (kTcpMinHeader > size || ipHeader > size - kTcpMinHeader) return;

  // Fragments are not put back together: a later fragment holds no TCP header at all, and a
  // first one only part of the segment, which would leave the stream out of step.
  uint16_t fragment = 0;
  if (!ReadBE16(data, size, kIpFragment, fragment)) return;
  if ((fragment & (kIpMoreFragments | kIpFragmentOffset)) != 0) return;

  uint8_t protocol = 0;
  if (!ReadU8(data, size, kIpProtocol, protocol) || protocol != kProtocolTcp) return;

  uint8_t flags = 0;
  if (!ReadU8(data, size, ipHeader + kTcpFlags, flags)) return;
  if ((flags & (kTcpFin | kTcpSyn | kTcpRst)) != 0) return;

  uint16_t sourcePort = 0;
  if (!ReadBE16(data, size, ipHeader + kTcpSourcePort, sourcePort)) return;
  if (!IsGameServerPort(sourcePort)) return;

  uint8_t dataOffset = 0;
  if (!ReadU8(data, size, ipHeader + kTcpDataOffset, dataOffset)) return;
  const size_t tcpHeader = 4u * (dataOffset >> 4);
  // A header that claims more than the datagram holds is not half-read, and one that claims
  // less than its fixed part would put the payload inside it: the whole datagram goes.
  if (tcpHeader < kTcpMinHeader || tcpHeader > size - ipHeader) return;
  const size_t payloadOffset = ipHeader + tcpHeader;

  // The addresses are only compared for equality; read little-endian, their bytes stand in
  // memory as in the header on the little-endian machines this runs on.
  uint32_t sourceAddress = 0;
  if (!ReadLE32(data, size, kIpSourceAddress, sourceAddress)) return;
  uint32_t destinationAddress = 0;
  if (!ReadLE32(data, size, kIpDestinationAddress, destinationAddress)) return;
  uint16_t destinationPort = 0;
  if (!ReadBE16(data, size, ipHeader + kTcpDestinationPort, destinationPort)) return;
  uint32_t sequence = 0;
  if (!ReadBE32(data, size, ipHeader + kTcpSequence, sequence)) return;

  // The destination is never filtered (the game may run on another machine of the segment),
  // but it tells connections apart: two clients on one map server, or a client that connects
  // again after a cut, share the server's address and port.
  if (sourceAddress != state.sourceAddress || sourcePort != state.sourcePort ||
      destinationAddress != state.destinationAddress ||
      destinationPort != state.destinationPort) {
    // Bytes carried from another connection would corrupt this one's packets. Its stream is
    // taken up where this segment stands.
    state.sourceAddress = sourceAddress;
    state.sourcePort = sourcePort;
    state.destinationAddress = destinationAddress;
    state.destinationPort = destinationPort;
    state.carryLength = 0;
    state.nextSequence = sequence;
  }

  const size_t payloadLength = size - payloadOffset;
  // An empty payload leaves the stream as it is; returning here also avoids forming a
  // pointer to the datagram's end. Its sequence number names the next byte to come, but an
  // acknowledgement overtaking the data before it would move the expected number past bytes
  // still on their way; a segment that carries data finds any gap by itself.
  if (payloadLength == 0) return;

  // Nothing is held back for later: a segment is used as it arrives, or not at all.
  size_t had = 0;
  const int32_t ahead = SequenceAhead(sequence, state.nextSequence);
  if (ahead > 0) {
    // Bytes are missing in front of this segment: lost before they reached this machine, or
    // coming late. What is carried cannot be completed; the stream is out of step, and this
    // segment is read from its first byte as if it began with a packet.
    state.carryLength = 0;
  } else if (ahead < 0) {
    // A retransmission, or a segment overtaken by others: the bytes before the expected
    // number were cut already. A retransmission may carry more than it repeats.
    had = static_cast<size_t>(0u - static_cast<uint32_t>(ahead));
    if (had >= payloadLength) return;
  }
  state.nextSequence = sequence + static_cast<uint32_t>(payloadLength);
  ReassembleStream(data + payloadOffset + had, static_cast<int32_t>(payloadLength - had), state,
                   table, handler, context);
}

}  // namespace capture
