// The one game server connection that the capture follows, and the packet length table view
// that cuts its stream.
#pragma once

#include <cstdint>

namespace capture {

constexpr int32_t kCarryCapacity = 65535;

// One TCP connection, seen from the server's side: the segments from sourceAddress:sourcePort
// to destinationAddress:destinationPort. No kept segment has source port 0, so the first one
// always starts following its connection.
struct StreamState {
  uint32_t sourceAddress = 0;       // IPv4 source address, bytes in header order
  uint16_t sourcePort = 0;          // host byte order
  uint32_t destinationAddress = 0;  // IPv4 destination address, bytes in header order
  uint16_t destinationPort = 0;     // host byte order
  // The sequence number of the next byte the stream wants (RFC 793): bytes before it have
  // been cut already. Compared only by the signed difference, so the wrap at 2^32 is no event.
  uint32_t nextSequence = 0;
  int32_t carryLength = 0;     // 0 to kCarryCapacity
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
