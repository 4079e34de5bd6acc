// Cuts a server connection's byte stream into game packets by the packet length table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/stream_state.h"

namespace capture {

// Appends one TCP payload to the carried bytes and hands every complete packet except
// 0x02A3 and 0x02BD to `handler`, in stream order. Returns 0 when the stream ended at a
// packet's end (or the payload was empty), 1 when bytes are carried to the next payload,
// -1 when the carried bytes and the rest of this payload were dropped (out of step).
int ReassembleStream(const uint8_t* payload, int32_t length, StreamState& state,
                     const PacketLengths& table, GamePacketHandler handler, void* context);

// True when `bytes`, read from their first byte, are whole packets only: every id has a
// length in the table and the last packet ends exactly at the last byte. The one test that a
// segment of a stream whose packet starts are not known may pass before it is cut.
bool CutsIntoWholePackets(const uint8_t* bytes, size_t size, const PacketLengths& table);

}  // namespace capture
