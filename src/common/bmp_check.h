// Checks that a BMP file's headers describe an image that its bytes can hold, before the
// toolkit's loader sees it: that loader asserts on impossible sizes, looks pixels up in its
// colour table without a bound, and takes a truncated file as loaded, and the program then
// could not fall back to its next bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The largest width or height taken, and the most pixels in all. An icon is 24 by 24 and a
// skin 280 by 34; a bitmap larger than this is no icon or skin, and decoding one costs far
// more time and memory than the bar may spend on a slot (a 16384 by 16384 one held the bar
// for seconds and took gigabytes). Refused before decoding, it falls back like a broken one.
constexpr int32_t kMaxBmpSide = 4096;
constexpr int64_t kMaxBmpPixels = 1024 * 1024;

// Where the toolkit's loader reads a file that the check passed: its colour table and its
// pixel rows, as the check found and read them.
struct BmpLayout {
  int32_t width = 0;
  int32_t rows = 0;         // the height, whatever order the rows are stored in
  bool topDown = false;     // the first stored row is the image's top row
  uint16_t bitsPerPixel = 0;
  uint32_t colours = 0;     // entries of the colour table (none: 0)
  size_t tableAt = 0;       // the colour table's first byte
  size_t tableEntry = 0;    // bytes per entry, blue, green and red first
  size_t pixelsAt = 0;      // the first stored row's first byte
  size_t rowBytes = 0;      // one stored row with its padding
};

bool BmpLooksComplete(const uint8_t* data, size_t size);
// The same check; when it passes, `layout` describes the file.
bool BmpLooksComplete(const uint8_t* data, size_t size, BmpLayout& layout);

}  // namespace platform
