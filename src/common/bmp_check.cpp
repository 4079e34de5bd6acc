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
      // Run-length data is refused whole. The installed decoder trusts its codes: a literal
      // stretch, a move or an RLE4 run past a row's end, a move to another row, and other
      // code sequences found by fuzzing it make it write outside the image. Encoders of the
      // game's and our own bitmaps write plain rows; such a file falls back like a broken one.
      return false;
    default:
      return false;
  }
}

}  // namespace platform
