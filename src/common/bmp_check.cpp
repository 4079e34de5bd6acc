// Reads the BMP file and info headers through bounds-checked reads and compares what they
// announce with what the file holds.
#include "common/bmp_check.h"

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
      return height > 0 && bitsPerPixel == (compression == kRle8 ? 8 : 4);
    default:
      return false;
  }
}

}  // namespace platform
