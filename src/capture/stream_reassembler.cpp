// Cuts a server connection's byte stream into game packets by the packet length table.
#include "capture/stream_reassembler.h"

#include <cstring>

#include "common/byte_reader.h"

namespace capture {

namespace {

// Cut by their lengths like any other packet, but nobody wants them.
constexpr uint16_t kSkippedIdA = 0x02A3;
constexpr uint16_t kSkippedIdB = 0x02BD;

constexpr int32_t kVariableLength = -1;
// A packet holds at least its own id; a table length below that cannot be cut.
constexpr int32_t kMinFixedLength = 2;
// A variable-length packet holds at least its id and its own length field.
constexpr uint16_t kMinVariableLength = 4;

enum class Next { kWhole, kIncomplete, kOutOfStep };

// The packet that starts at p, with n of the stream's `size` bytes from p on (n >= 2): its id
// and whole length when all of it is there. Inlined: the step of the capture's hottest loop.
[[gnu::always_inline]] inline Next NextPacket(const uint8_t* stream, size_t size, size_t p,
                                              size_t n, const PacketLengths& table, uint16_t& id,
                                              size_t& whole) {
  if (!ReadLE16(stream, size, p, id)) return Next::kIncomplete;
  if (table.lengths == nullptr || id >= table.count) return Next::kOutOfStep;

  const int32_t entry = table.lengths[id];
  if (entry == kVariableLength) {
    uint16_t field = 0;
    // The length field has not arrived yet.
    if (n < 4 || !ReadLE16(stream, size, p + 2, field)) return Next::kIncomplete;
    // Shorter than its own header, a length can only mean the stream is out of step
    // (and 0 would never advance).
    if (field < kMinVariableLength) return Next::kOutOfStep;
    whole = field;
  } else if (entry >= kMinFixedLength) {
    whole = static_cast<size_t>(entry);
  } else {
    // 0 is an id without a length; anything below -1 is no length either. A length of 1
    // would hand out a packet that ends inside its own id and read the next id from the
    // middle of this one: the stream can only be out of step.
    return Next::kOutOfStep;
  }
  return n < whole ? Next::kIncomplete : Next::kWhole;
}

}  // namespace

int ReassembleStream(const uint8_t* payload, int32_t length, StreamState& state,
                     const PacketLengths& table, GamePacketHandler handler, void* context) {
  if (payload == nullptr || length <= 0) return 0;

  // Nothing can be held beyond the working buffer: both parts go, and the next payload is
  // read as if it began with a packet.
  if (state.carryLength < 0 || state.carryLength > kCarryCapacity ||
      length > kCarryCapacity - state.carryLength) {
    state.carryLength = 0;
    return -1;
  }

  // With nothing carried the packets are cut straight from the payload; otherwise the carry
  // and the payload are joined once in the working buffer.
  const uint8_t* stream = payload;
  size_t size = static_cast<size_t>(length);
  if (state.carryLength > 0) {
    const size_t carried = static_cast<size_t>(state.carryLength);
    std::memcpy(state.work, state.carry, carried);
    std::memcpy(state.work + carried, payload, size);
    stream = state.work;
    size += carried;
  }
  state.carryLength = 0;

  size_t p = 0;
  size_t n = size;
  while (n >= 2) {
    uint16_t id = 0;
    size_t whole = 0;
    const Next next = NextPacket(stream, size, p, n, table, id, whole);
    if (next == Next::kOutOfStep) return -1;
    if (next == Next::kIncomplete) break;

    if (id != kSkippedIdA && id != kSkippedIdB && handler != nullptr) {
      handler(context, id, stream + p, static_cast<int32_t>(whole));
    }
    if (n == whole) return 0;
    p += whole;
    n -= whole;
  }

  // n is at least 1 here: the loop returns 0 when the stream ends on a packet's end.
  // The source is the payload or the working buffer, never the carry itself, but memmove
  // keeps a caller that hands in its own carry safe too.
  std::memmove(state.carry, stream + p, n);
  state.carryLength = static_cast<int32_t>(n);
  return 1;
}

bool CutsIntoWholePackets(const uint8_t* bytes, size_t size, const PacketLengths& table) {
  if (bytes == nullptr || size == 0) return false;
  size_t p = 0;
  while (p < size) {
    const size_t n = size - p;
    if (n < 2) return false;
    uint16_t id = 0;
    size_t whole = 0;
    if (NextPacket(bytes, size, p, n, table, id, whole) != Next::kWhole) return false;
    p += whole;
  }
  return true;
}

}  // namespace capture
