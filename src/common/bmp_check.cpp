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

// The loader looks every pixel of a palette image up in a palette of exactly the announced
// number of colours, without a check: an index at or past that number reads beyond it.
bool IndexInPalette(uint32_t index, uint32_t colours) { return index < colours; }

// Walks run-length pixel data (from `at` to the end of the file) code by code, as the loader
// does, and refuses a code that would put a pixel past the end of its row or that names a
// colour the palette does not have. Encoders keep every code inside its row; the loader does
// not check it for a literal stretch, a move, or (in the version installed here) an RLE4 run:
// such a pixel lands in the next row, and past the last row's end outside the image, in memory
// that is not its own. A move to another row is refused too: the loader's versions disagree on
// which way it goes, and one of them leaves the image.
// Data that ends early is left to the loader, which stops.
bool RunLengthStaysInRows(const uint8_t* data, size_t size, size_t at, int64_t width,
                          uint16_t bitsPerPixel, uint32_t colours) {
  using capture::ReadU8;
  // The colour of the `n`-th pixel taken from `byte` (RLE4 alternates the high and the low
  // nibble, starting with the high one).
  auto pixel = [bitsPerPixel](uint8_t byte, int64_t n) -> uint32_t {
    if (bitsPerPixel == 8) return byte;
    return n % 2 == 0 ? byte >> 4 : byte & 0x0F;
  };
  int64_t column = 0;
  for (;;) {
    if (column >= width) column = 0;  // the loader goes on with the next row
    uint8_t count = 0;
    uint8_t code = 0;
    if (!ReadU8(data, size, at, count) || !ReadU8(data, size, at + 1, code)) return true;
    at += 2;
    if (count != 0) {  // an encoded run of `count` pixels of the colour(s) in `code`
      if (column + count > width) return false;
      for (int64_t n = 0; n < std::min<int64_t>(count, 2); ++n) {
        if (!IndexInPalette(pixel(code, n), colours)) return false;
      }
      column += count;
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
        for (int64_t n = 0; n < code; ++n) {
          uint8_t byte = 0;
          const size_t offset = bitsPerPixel == 8 ? static_cast<size_t>(n)
                                                  : static_cast<size_t>(n / 2);
          if (!ReadU8(data, size, at + offset, byte)) return true;
          if (!IndexInPalette(pixel(byte, n), colours)) return false;
        }
        column += code;
        size_t bytes = bitsPerPixel == 8 ? code : (code + 1u) / 2;
        at += bytes + (bytes & 1);
        break;
      }
    }
  }
}

// Every pixel of uncompressed palette rows names a colour of the palette. Rows are read only
// up to the image's width: the padding behind is never looked up.
bool RowsStayInPalette(const uint8_t* data, size_t size, size_t at, int64_t width, int64_t rows,
                       uint16_t bitsPerPixel, uint32_t colours) {
  const int64_t rowBytes = ((width * bitsPerPixel + 31) / 32) * 4;
  const uint32_t mask = (1u << bitsPerPixel) - 1;
  for (int64_t row = 0; row < rows; ++row) {
    const size_t start = at + static_cast<size_t>(row * rowBytes);
    for (int64_t column = 0; column < width; ++column) {
      const int64_t bit = column * bitsPerPixel;
      uint8_t byte = 0;
      if (!capture::ReadU8(data, size, start + static_cast<size_t>(bit / 8), byte)) return false;
      const uint32_t index = (byte >> (8 - bitsPerPixel - bit % 8)) & mask;
      if (!IndexInPalette(index, colours)) return false;
    }
  }
  return true;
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

  // Palette images: the palette follows the headers; the loader reads every entry it
  // announces, and a palette shorter than the depth allows is checked against every pixel.
  const uint32_t most = bitsPerPixel <= 8 ? 1u << bitsPerPixel : 0;
  uint32_t colours = 0;
  if (bitsPerPixel <= 8) {
    if (infoSize >= kInfoHeader && !ReadLE32(data, size, 46, colours)) return false;
    if (colours > most) return false;
    if (colours == 0) colours = most;
    const uint64_t entry = infoSize == kCoreHeader ? 3 : 4;
    if (kFileHeader + infoSize + colours * entry > size) return false;
  }

  // The loader reads the palette (or the three colour masks of a bit-field image) right
  // behind the 40 bytes of the plain info header, and moves on to the pixels only when they
  // start further on. Pixels that start earlier would be read from another place than the
  // one checked here.
  uint64_t afterTables = kFileHeader + kInfoHeader;
  if (bitsPerPixel <= 8) {
    afterTables += uint64_t{colours} * 4;
  } else if (compression == kBitFields) {
    afterTables += 12;
  }
  if (infoSize != kCoreHeader && pixelOffset < afterTables) return false;

  switch (compression) {
    case kRgb:
    case kBitFields: {
      const int64_t rowBytes = ((width * bitsPerPixel + 31) / 32) * 4;
      if (static_cast<int64_t>(pixelOffset) + rowBytes * rows > static_cast<int64_t>(size)) {
        return false;
      }
      return colours == most ||
             RowsStayInPalette(data, size, pixelOffset, width, rows, bitsPerPixel, colours);
    }
    case kRle8:
    case kRle4:
      // Run-length data has no fixed size; it only exists bottom-up.
      return height > 0 && bitsPerPixel == (compression == kRle8 ? 8 : 4) &&
             RunLengthStaysInRows(data, size, pixelOffset, width, bitsPerPixel, colours);
    default:
      return false;
  }
}

}  // namespace platform
