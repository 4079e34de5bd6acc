// Keeps the TCP segments that a game server sends and feeds their payloads to the stream.
#pragma once

#include <cstdint>

#include "capture/stream_state.h"

namespace capture {

// True for the game's server ports 5121, 6121 and 6900 (host byte order).
bool IsGameServerPort(uint16_t port);

// One received IPv4 datagram (RFC 791 header, then RFC 793 TCP), possibly followed by link
// padding: ignored unless it is an unfragmented version 4 datagram whose Total Length covers
// its headers and fits in `length`, holding a TCP segment without SYN, FIN or RST from a game
// server port. Follows one connection (both addresses, both ports): a segment of another one
// drops the carried bytes and is followed instead. Passes on to ReassembleStream, in arrival
// order, only the bytes of the payload (which ends at the Total Length) at or after the
// expected sequence number; a segment that starts after it drops the carried bytes first.
// Never reads outside data[0, length).
void HandleIpPacket(const uint8_t* data, int32_t length, StreamState& state,
                    const PacketLengths& table, GamePacketHandler handler, void* context);

}  // namespace capture
