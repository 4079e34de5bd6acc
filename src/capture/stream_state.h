// One game server connection that the capture follows, the segments it holds until the bytes
// in front of them arrive, and the packet length table view that cuts its stream.
#pragma once

#include <cstdint>
#include <vector>

namespace capture {

constexpr int32_t kCarryCapacity = 65535;

// A segment that came before the bytes in front of it: a copy of its payload (or the part of
// it that no other held segment covers), kept until the retransmission fills the hole.
struct HeldSegment {
  uint32_t sequence = 0;  // of its first byte
  std::vector<uint8_t> bytes;
};

// One TCP connection, seen from the server's side: the segments from sourceAddress:sourcePort
// to destinationAddress:destinationPort, in sequence order.
struct StreamState {
  uint32_t sourceAddress = 0;       // IPv4 source address, bytes in header order
  uint16_t sourcePort = 0;          // host byte order
  uint32_t destinationAddress = 0;  // IPv4 destination address, bytes in header order
  uint16_t destinationPort = 0;     // host byte order
  // The sequence number of the next byte the stream wants (RFC 793): bytes before it have
  // been cut already. Compared only by the signed difference, so the wrap at 2^32 is no event.
  uint32_t nextSequence = 0;
  // In step: the stream is cut from a packet's start that is known, the server's SYN or a
  // segment that held whole packets only. Out of step (the connection was first seen in
  // mid-stream, or a hole was given up): no byte is cut on a guess, see HandleIpPacket.
  bool inStep = false;
  // Ended by its FIN or an RST: it holds nothing, and stays only to know the late repeats of
  // its last segments, until the table needs its place.
  bool ended = false;
  // The initial sequence number of the server's SYN, when one was seen: a retransmitted
  // SYN+ACK repeats it and must not start the stream afresh.
  bool synSeen = false;
  uint32_t initialSequence = 0;
  // The server's FIN: the stream ends at finSequence.
  bool finSeen = false;
  uint32_t finSequence = 0;
  // Segments that came early, in sequence order, none overlapping another; only while in step.
  std::vector<HeldSegment> held;
  int32_t heldCharge = 0;  // what `held` counts against the bounds (kHeldSegmentCharge)
  // Since when the stream waits at holeSequence for the bytes in front of the held segments;
  // -1 while nothing is held.
  int64_t holeSinceMs = -1;
  uint32_t holeSequence = 0;
  uint64_t lastActive = 0;  // the table's activity count when a segment last reached it

  int32_t carryLength = 0;  // 0 to kCarryCapacity
  uint8_t carry[kCarryCapacity];
  // The carried bytes followed by the new payload, when both are needed at once.
  uint8_t work[kCarryCapacity];
};

struct PacketLengths {
  const int32_t* lengths = nullptr;  // -1 variable, 0 no length, else the whole length
  int32_t count = 0;
};

// Receives every complete game packet: its id, its bytes from the id on, its whole length.
// The bytes are valid only during the call.
typedef void (*GamePacketHandler)(void* context, uint16_t id, const uint8_t* bytes,
                                  int32_t length);

}  // namespace capture
