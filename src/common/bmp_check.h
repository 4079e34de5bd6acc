// Checks that a BMP file's headers describe an image that its bytes can hold, before the
// toolkit's loader sees it: that loader asserts on impossible sizes and takes a truncated
// file as loaded, and the program then could not fall back to its next bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The largest width or height taken: far above any skin or icon, far below what would
// make the loader's pixel buffer overflow.
constexpr int32_t kMaxBmpSide = 16384;

bool BmpLooksComplete(const uint8_t* data, size_t size);

}  // namespace platform
