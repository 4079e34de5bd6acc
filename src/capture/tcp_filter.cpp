// Keeps the TCP segments that the game servers send and feeds each to its connection's stream.
#include "capture/tcp_filter.h"

#include "common/byte_reader.h"
#include "capture/segment_order.h"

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

}  // namespace

bool IsGameServerPort(uint16_t port) { return port == 5121 || port == 6121 || port == 6900; }

void HandleIpPacket(const uint8_t* data, int32_t length, ConnectionTable& connections,
                    const PacketLengths& table, GamePacketHandler handler, void* context,
                    int64_t nowMs) {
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

  uint16_t sourcePort = 0;
  if (!ReadBE16(data, size, ipHeader + kTcpSourcePort, sourcePort)) return;
  if (!IsGameServerPort(sourcePort)) return;

  uint8_t flags = 0;
  if (!ReadU8(data, size, ipHeader + kTcpFlags, flags)) return;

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

  const size_t payloadLength = size - payloadOffset;
  // The destination is never filtered (the game may run on another machine of the segment),
  // but it tells connections apart: two clients on one map server, or a client that connects
  // again after a cut, share the server's address and port.
  StreamState* state =
      connections.Find(sourceAddress, sourcePort, destinationAddress, destinationPort);

  if ((flags & kTcpRst) != 0) {
    if (state != nullptr) connections.End(*state);
    return;
  }

  SegmentData segment;
  segment.sequence = sequence;
  segment.length = payloadLength;
  // Returning before a pointer is formed to the datagram's end when there is no payload.
  segment.bytes = payloadLength > 0 ? data + payloadOffset : nullptr;
  segment.fin = (flags & kTcpFin) != 0;
  const PacketSink sink{table, handler, context};

  if ((flags & kTcpSyn) != 0) {
    // A SYN+ACK sent again, because the client's answer was lost, may come after data: the
    // stream it started is already being cut.
    if (state != nullptr && state->synSeen && state->initialSequence == sequence) return;
    if (state == nullptr) {
      state = &connections.Add(sourceAddress, sourcePort, destinationAddress, destinationPort);
    } else {
      // The same ports again (a reconnect), wherever its sequence numbers lie.
      connections.Reset(*state);
    }
    state->synSeen = true;
    state->initialSequence = sequence;
    // The SYN takes up one sequence number; the stream's first byte follows it.
    state->nextSequence = sequence + 1;
    state->inStep = true;
    segment.sequence = sequence + 1;
    TakeSegment(connections, *state, segment, nowMs, sink);
    return;
  }

  // An acknowledgement without data says nothing about the stream: it may even overtake the
  // data in front of it.
  if (payloadLength == 0 && !segment.fin) return;
  if (state == nullptr) {
    // Nothing to end for a FIN of a connection never seen.
    if (payloadLength == 0) return;
    // Seen first in mid-stream: where its packets start is not known.
    state = &connections.Add(sourceAddress, sourcePort, destinationAddress, destinationPort);
    state->nextSequence = sequence;
  }
  TakeSegment(connections, *state, segment, nowMs, sink);
}

}  // namespace capture
