// Bounds-checked reads of untrusted bytes; the byte order is in each name. A read that
// would pass the end answers false and leaves the output untouched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace capture {

// Reads one, two or four bytes of a sized buffer at a given offset, in either byte order; no read
// moves the offset, so callers step it themselves.
inline bool ReadU8(const uint8_t* data, size_t size, size_t offset, uint8_t& out) {
  if (offset >= size) return false;
  out = data[offset];
  return true;
}

inline bool ReadBE16(const uint8_t* data, size_t size, size_t offset, uint16_t& out) {
  // Offset is compared with size before the subtraction, so size - offset cannot wrap and offset +
  // 2 is never formed; size 5, offset 4 leaves 1 byte and fails.
  if (offset > size || size - offset < 2) return false;
  out = static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
  return true;
}

inline bool ReadBE32(const uint8_t* data, size_t size, size_t offset, uint32_t& out) {
  if (offset > size || size - offset < 4) return false;
  // Each byte is widened to 32 bits before shifting, since a byte promoted to int and shifted by
  // 24 could overflow; bytes 12 34 56 78 give 0x12345678.
  out = (static_cast<uint32_t>(data[offset]) << 24) |
        (static_cast<uint32_t>(data[offset + 1]) << 16) |
        (static_cast<uint32_t>(data[offset + 2]) << 8) | static_cast<uint32_t>(data[offset + 3]);
  return true;
}

inline bool ReadLE16(const uint8_t* data, size_t size, size_t offset, uint16_t& out) {
  if (offset > size || size - offset < 2) return false;
  // Low byte first: bytes 34 12 give 0x1234.
  out = static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
  return true;
}

inline bool ReadLE32(const uint8_t* data, size_t size, size_t offset, uint32_t& out) {
  if (offset > size || size - offset < 4) return false;
  out = static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
        (static_cast<uint32_t>(data[offset + 2]) << 16) |
        (static_cast<uint32_t>(data[offset + 3]) << 24);
  return true;
}

}  // namespace capture
