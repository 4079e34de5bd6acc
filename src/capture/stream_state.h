// The one game server stream that the capture follows, and the packet length table view
// that cuts it.
#pragma once

#include <cstdint>

namespace capture {

constexpr int32_t kCarryCapacity = 65535;

struct StreamState {
  uint32_t sourceAddress = 0;  // IPv4 source address, bytes in header order
  uint16_t sourcePort = 0;     // host byte order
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
