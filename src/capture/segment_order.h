// Puts one connection's segments in sequence order: bytes that come twice are cut once, a
// segment that comes early waits for the ones in front of it, within the table's bounds, and
// a stream whose packet starts are not known is cut on no guess.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/connection_table.h"
#include "capture/stream_state.h"

namespace capture {

// What one kept segment brings to its connection, past its headers: the sequence number of its
// first byte, its payload (possibly none) and whether it carries the server's FIN.
struct SegmentData {
  uint32_t sequence = 0;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  bool fin = false;
};

// Where cut packets go.
struct PacketSink {
  PacketLengths table;
  GamePacketHandler handler = nullptr;
  void* context = nullptr;
};

// Takes one segment of `state`'s connection, at `nowMs` (any steady clock in milliseconds):
// - Bytes before the expected sequence number were taken already and add nothing.
// - In step, bytes at the expected number are cut at once, with the packet carried from the
//   segment before; a segment that starts after it is held (copied, in sequence order, trimmed
//   where it overlaps what is held) until the bytes in front of it arrive, and then cut too.
//   Holding more than the bounds allow gives the hole up.
// - Out of step, a segment's bytes are cut only when they are whole packets by themselves
//   (CutsIntoWholePackets), which puts the stream back in step; otherwise they are dropped
//   whole. Nothing is held: a gap is not waited for.
// - When the stream reaches the server's FIN, the connection ends.
void TakeSegment(ConnectionTable& connections, StreamState& state, const SegmentData& segment,
                 int64_t nowMs, const PacketSink& sink);

// Gives up every hole that has waited kHoleTimeoutMs or longer: the carried packet is dropped,
// the stream is out of step, and the held segments are judged in order as out of step.
void GiveUpStaleHoles(ConnectionTable& connections, int64_t nowMs, const PacketSink& sink);

}  // namespace capture
