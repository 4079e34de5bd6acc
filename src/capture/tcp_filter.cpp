// Keeps the TCP segments that a game server sends and follows one server endpoint.
#include "capture/tcp_filter.h"

#include "capture/byte_reader.h"
#include "capture/stream_reassembler.h"

namespace capture {

namespace {

// RFC 791: the fixed part of the IPv4 header.
constexpr size_t kIpMinHeader = 20;
constexpr size_t kIpVersionIhl = 0;  // low four bits: header length in 32-bit words
constexpr size_t kIpProtocol = 9;
constexpr size_t kIpSourceAddress = 12;
constexpr uint8_t kProtocolTcp = 6;

// RFC 793: offsets from the TCP header's first byte.
constexpr size_t kTcpMinHeader = 20;
constexpr size_t kTcpSourcePort = 0;
constexpr size_t kTcpDataOffset = 12;  // high four bits: header length in 32-bit words
constexpr size_t kTcpFlags = 13;
constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpRst = 0x04;

}  // namespace

bool IsGameServerPort(uint16_t port) { return port == 5121 || port == 6121 || port == 6900; }

void HandleIpPacket(const uint8_t* data, int32_t length, StreamState& state,
                    const PacketLengths& table, GamePacketHandler handler, void* context) {
  if (data == nullptr || length < 0) return;
  const size_t size = static_cast<size_t>(length);
  if (size < kIpMinHeader) return;

  uint8_t protocol = 0;
  if (!ReadU8(data, size, kIpProtocol, protocol) || protocol != kProtocolTcp) return;

  uint8_t versionIhl = 0;
  if (!ReadU8(data, size, kIpVersionIhl, versionIhl)) return;
  const size_t ipHeader = 4u * (versionIhl & 0x0F);
  // The fixed TCP header must fit behind the IPv4 header before any of its fields is read.
  if (kTcpMinHeader > size || ipHeader > size - kTcpMinHeader) return;

  uint8_t flags = 0;
  if (!ReadU8(data, size, ipHeader + kTcpFlags, flags)) return;
  if ((flags & (kTcpFin | kTcpSyn | kTcpRst)) != 0) return;

  uint16_t sourcePort = 0;
  if (!ReadBE16(data, size, ipHeader + kTcpSourcePort, sourcePort)) return;
  if (!IsGameServerPort(sourcePort)) return;

  uint8_t dataOffset = 0;
  if (!ReadU8(data, size, ipHeader + kTcpDataOffset, dataOffset)) return;
  const size_t tcpHeader = 4u * (dataOffset >> 4);
  // A header that claims more than was received is not half-read: the whole datagram goes.
  if (tcpHeader > size - ipHeader) return;
  const size_t payloadOffset = ipHeader + tcpHeader;

  // The address is only compared for equality; read little-endian, its bytes stand in
  // memory as in the header on the little-endian machines this runs on.
  uint32_t sourceAddress = 0;
  if (!ReadLE32(data, size, kIpSourceAddress, sourceAddress)) return;

  if (sourceAddress != state.sourceAddress || sourcePort != state.sourcePort) {
    // Bytes carried from another connection would corrupt this one's packets.
    state.sourceAddress = sourceAddress;
    state.sourcePort = sourcePort;
    state.carryLength = 0;
  }

  const size_t payloadLength = size - payloadOffset;
  // An empty payload leaves the stream as it is; returning here also avoids forming a
  // pointer to the datagram's end.
  if (payloadLength == 0) return;
  ReassembleStream(data + payloadOffset, static_cast<int32_t>(payloadLength), state, table,
                   handler, context);
}

}  // namespace capture
