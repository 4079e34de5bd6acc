// TCP sequence number arithmetic (RFC 793): numbers are compared only by their difference.
#pragma once

#include <cstdint>

namespace capture {

// How far `sequence` lies after `expected`, negative when before: the difference modulo 2^32
// read as a signed number. Never compare sequence numbers with `<`: a stream crosses the wrap
// at 2^32 every 4 GiB.
inline int32_t SequenceAhead(uint32_t sequence, uint32_t expected) {
  const uint32_t difference = sequence - expected;
  // Spelled out rather than cast: before C++20 an unsigned value above INT32_MAX has no
  // portable conversion to int32_t.
  if (difference <= 0x7FFFFFFFu) return static_cast<int32_t>(difference);
  return -static_cast<int32_t>(0u - difference - 1u) - 1;
}

}  // namespace capture
