// Records the game packets that the stream code dispatches, for comparing in tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct Packet {
  uint16_t id;
  Bytes bytes;
  bool operator==(const Packet& o) const { return id == o.id && bytes == o.bytes; }
};

inline void PrintTo(const Packet& p, std::ostream* os) {
  *os << "id 0x" << std::hex << p.id << std::dec << ", " << p.bytes.size() << " bytes";
}

// A GamePacketHandler whose context is a std::vector<Packet>.
inline void Record(void* context, uint16_t id, const uint8_t* bytes, int32_t length) {
  static_cast<std::vector<Packet>*>(context)->push_back(Packet{id, Bytes(bytes, bytes + length)});
}
