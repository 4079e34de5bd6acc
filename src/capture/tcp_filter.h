// Keeps the TCP segments that the game servers send and feeds each to its connection's stream.
#pragma once

#include <cstdint>

#include "capture/connection_table.h"
#include "capture/stream_state.h"

namespace capture {

// True for the game's server ports 5121, 6121 and 6900 (host byte order).
bool IsGameServerPort(uint16_t port);

// One received IPv4 datagram (RFC 791 header, then RFC 793 TCP), possibly followed by link
// padding: ignored unless it is an unfragmented version 4 datagram whose Total Length covers
// its headers and fits in `length`, holding a TCP segment from a game server port. Each
// connection (both addresses, both ports) has its own entry in `connections`:
// - the server's SYN (its SYN+ACK) starts the entry afresh and in step, unless it repeats the
//   initial sequence number the entry already has (a retransmitted SYN+ACK);
// - an RST ends it; a FIN ends it once the stream has reached it;
// - a segment with data of a connection without an entry adds one, out of step (the capture
//   was started in mid-stream);
// - any other segment without data changes nothing.
// The payload (which ends at the Total Length) goes to TakeSegment. `nowMs` is a steady
// clock's time in milliseconds, for the age of holes. Never reads outside data[0, length).
void HandleIpPacket(const uint8_t* data, int32_t length, ConnectionTable& connections,
                    const PacketLengths& table, GamePacketHandler handler, void* context,
                    int64_t nowMs);

}  // namespace capture
