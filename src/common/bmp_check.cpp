// Reads the BMP file and info headers through bounds-checked reads and compares what they
// announce with what the file holds.
#include "common/bmp_check.h"

#include <algorithm>

#include "common/byte_reader.h"

namespace platform {

namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kCoreHeader = 12;     // OS/2 1.x BITMAPCOREHEADER
constexpr uint32_t kInfoHeader = 40;     // BITMAPINFOHEADER and its longer successors
constexpr uint32_t kMaxInfoHeader = 124; // BITMAPV5HEADER

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;

// Walks run-length pixel data (from `at` to the end of the file) code by code, as the loader
// does, and refuses a code that would put a pixel past the end of its row. The loader stops an
// encoded run at the row's end, but neither a literal stretch nor a move: such a pixel lands in
// the next row, and past the last row's end outside the image, in memory that is not its own.
// A move to another row is refused too: the loader's versions disagree on which way it goes,
// and one of them leaves the image. Data that ends early is left to the loader, which stops.
bool RunLengthStaysInRows(const uint8_t* data, size_t size, size_t at, int64_t width,
                          uint16_t bitsPerPixel) {
  using capture::ReadU8;
  int64_t column = 0;
  for (;;) {
    if (column >= width) column = 0;  // the loader goes on with the next row
    uint8_t count = 0;
    uint8_t code = 0;
    if (!ReadU8(data, size, at, count) || !ReadU8(data, size, at + 1, code)) return true;
    at += 2;
    if (count != 0) {  // an encoded run
      column += std::min<int64_t>(count, width - column);
      continue;
    }
    switch (code) {
      case 0:  // end of line
        column = width;
        break;
      case 1:  // end of the image
        return true;
      case 2: {  // a move right by dx and up by dy
        uint8_t dx = 0;
        uint8_t dy = 0;
        if (!ReadU8(data, size, at, dx) || !ReadU8(data, size, at + 1, dy)) return true;
        at += 2;
        if (dy != 0 || column + dx > width) return false;
        column += dx;
        break;
      }
      default: {  // a literal stretch of `code` pixels, padded to an even number of bytes
        if (column + code > width) return false;
        column += code;
        size_t bytes = bitsPerPixel == 8 ? code : (code + 1u) / 2;
        at += bytes + (bytes & 1);
        break;
      }
    }
  }
}

}  // namespace

bool BmpLooksComplete(const uint8_t* data, size_t size) {
  using capture::ReadLE16;
  using capture::ReadLE32;
  if (data == nullptr || size < kFileHeader + 4) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;

  uint32_t pixelOffset = 0;
  uint32_t infoSize = 0;
  if (!ReadLE32(data, size, 10, pixelOffset) || !ReadLE32(data, size, 14, infoSize)) return false;
  if (infoSize != kCoreHeader && (infoSize < kInfoHeader || infoSize > kMaxInfoHeader)) {
    return false;
  }
  if (kFileHeader + infoSize > size) return false;

  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = kRgb;
  if (infoSize == kCoreHeader) {
    uint16_t w = 0;
    uint16_t h = 0;
    if (!ReadLE16(data, size, 18, w) || !ReadLE16(data, size, 20, h) ||
        !ReadLE16(data, size, 22, planes) || !ReadLE16(data, size, 24, bitsPerPixel)) {
      return false;
    }
    width = w;
    height = h;
  } else {
    uint32_t w = 0;
    uint32_t h = 0;
    if (!ReadLE32(data, size, 18, w) || !ReadLE32(data, size, 22, h) ||
        !ReadLE16(data, size, 26, planes) || !ReadLE16(data, size, 28, bitsPerPixel) ||
        !ReadLE32(data, size, 30, compression)) {
      return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);  // negative: rows stored top-down
  }

  const int64_t rows = height < 0 ? -height : height;
  if (width < 1 || width > kMaxBmpSide || rows < 1 || rows > kMaxBmpSide) return false;
  if (planes != 1) return false;
  switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      return false;
  }
  if (pixelOffset < kFileHeader + infoSize || pixelOffset >= size) return false;

  if (bitsPerPixel <= 8) {
    // The palette follows the headers; the loader reads every entry it announces.
    uint32_t colours = 0;
    if (infoSize >= kInfoHeader && !ReadLE32(data, size, 46, colours)) return false;
    const uint32_t most = 1u << bitsPerPixel;
    if (colours > most) return false;
    if (colours == 0) colours = most;
    const uint64_t entry = infoSize == kCoreHeader ? 3 : 4;
    if (kFileHeader + infoSize + colours * entry > size) return false;
  }

  switch (compression) {
    case kRgb:
    case kBitFields: {
      const int64_t rowBytes = ((width * bitsPerPixel + 31) / 32) * 4;
      return static_cast<int64_t>(pixelOffset) + rowBytes * rows <= static_cast<int64_t>(size);
    }
    case kRle8:
    case kRle4:
      // Run-length data has no fixed size; it only exists bottom-up.
      return height > 0 && bitsPerPixel == (compression == kRle8 ? 8 : 4) &&
             RunLengthStaysInRows(data, size, pixelOffset, width, bitsPerPixel);
    default:
      return false;
  }
}

}  // namespace platform
