// Reads the BMP file and info headers through bounds-checked reads and compares what they
// announce with what the file holds, at the places where the toolkit's loader reads them.
#include "common/bmp_check.h"

#include <algorithm>

#include "common/byte_reader.h"

namespace platform {

namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kCoreHeader = 12;      // OS/2 1.x BITMAPCOREHEADER
constexpr uint32_t kInfoHeader = 40;      // BITMAPINFOHEADER and its longer successors
constexpr uint32_t kMaxInfoHeader = 124;  // BITMAPV5HEADER
// The loader takes the colour masks of a bit-field image (red, green, blue and alpha) from the
// 16 bytes behind the plain info header, where the V4 and V5 headers keep them.
constexpr uint32_t kMaskBytes = 16;
// The loader refuses a larger colour count, whatever the depth.
constexpr uint32_t kMaxColours = 256;

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;

// The loader looks every pixel of a palette image up in a table of exactly the announced
// number of colours, without a check: an index at or past that number reads beyond it.
bool IndexInPalette(uint32_t index, uint32_t colours) { return index < colours; }

// Every pixel of uncompressed palette rows names a colour of the table. Rows are read only up
// to the image's width: the padding behind is never looked up.
bool RowsStayInPalette(const uint8_t* data, size_t size, const BmpLayout& layout) {
  const uint32_t bits = layout.bitsPerPixel;
  const uint32_t mask = (1u << bits) - 1;
  for (int64_t row = 0; row < layout.rows; ++row) {
    const size_t start = layout.pixelsAt + static_cast<size_t>(row) * layout.rowBytes;
    for (int64_t column = 0; column < layout.width; ++column) {
      const int64_t bit = column * bits;
      uint8_t byte = 0;
      if (!capture::ReadU8(data, size, start + static_cast<size_t>(bit / 8), byte)) return false;
      const uint32_t index = (byte >> (8 - bits - bit % 8)) & mask;
      if (!IndexInPalette(index, layout.colours)) return false;
    }
  }
  return true;
}

}  // namespace

bool BmpLooksComplete(const uint8_t* data, size_t size) {
  BmpLayout layout;
  return BmpLooksComplete(data, size, layout);
}

bool BmpLooksComplete(const uint8_t* data, size_t size, BmpLayout& layout) {
  using capture::ReadLE16;
  using capture::ReadLE32;
  if (data == nullptr || size < kFileHeader + 4) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;

  uint32_t pixelOffset = 0;
  uint32_t infoSize = 0;
  if (!ReadLE32(data, size, 10, pixelOffset) || !ReadLE32(data, size, 14, infoSize)) return false;
  const bool core = infoSize == kCoreHeader;
  if (!core && (infoSize < kInfoHeader || infoSize > kMaxInfoHeader)) return false;
  if (kFileHeader + infoSize > size) return false;

  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = kRgb;
  if (core) {
    // The loader reads these sizes as signed: one of 0x8000 or more is far above the bound
    // below either way.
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

  // The size alone refuses a bitmap too large to decode, before the loader would allocate its
  // image and whether or not the file holds its pixels.
  const int64_t rows = height < 0 ? -height : height;
  if (width < 1 || width > kMaxBmpSide || rows < 1 || rows > kMaxBmpSide ||
      width * rows > kMaxBmpPixels) {
    return false;
  }
  if (planes != 1) return false;
  switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      return false;
  }
  switch (compression) {
    case kRgb:
      break;
    case kBitFields:
      if (bitsPerPixel != 16 && bitsPerPixel != 32) return false;
      break;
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

  // The colour table holds as many entries as the header's colour count says, whatever the
  // depth; a palette image with a count of 0 has the depth's full table. A core header has no
  // count: its table is always full, of three-byte entries.
  const uint32_t most = bitsPerPixel <= 8 ? 1u << bitsPerPixel : 0;
  uint32_t colours = most;
  if (!core) {
    if (!ReadLE32(data, size, 46, colours)) return false;
    if (colours > kMaxColours) return false;
    if (bitsPerPixel <= 8) {
      if (colours > most) return false;
      if (colours == 0) colours = most;
    }
  }
  const uint64_t entry = core ? 3 : 4;
  const uint64_t tableBytes = colours * entry;

  // The loader reads the plain info header's 40 bytes, and a bit-field image's masks behind
  // them, then skips to the end of a longer header: the colour table follows there, behind the
  // whole header, whatever its size.
  uint64_t tableAt = kFileHeader + infoSize;
  if (!core) {
    const uint32_t read = kInfoHeader + (compression == kBitFields ? kMaskBytes : 0);
    tableAt = kFileHeader + std::max(infoSize, read);
  }
  if (tableAt + tableBytes > size) return false;

  // The loader skips from the table's end by the announced pixel offset less its count of the
  // bytes before the pixels (the header by its announced size, and the table), and not at all
  // when the offset lies within that count or, taken as signed, is negative; it reads the
  // pixels from where it then stands. Where that is not the announced offset (an offset
  // inside the header or the table, or masks read past a header shorter than them), the rows
  // it decodes are not the file's: such a file is refused, so that the rows checked below
  // are the decoded ones.
  const uint64_t counted = kFileHeader + infoSize + tableBytes;
  const uint64_t pixelsAt =
      tableAt + tableBytes + (pixelOffset > counted ? pixelOffset - counted : 0);
  if (pixelOffset > static_cast<uint32_t>(INT32_MAX) || pixelsAt != pixelOffset) return false;

  const uint64_t rowBytes = ((static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32) * 4;
  if (pixelsAt + rowBytes * static_cast<uint64_t>(rows) > size) return false;

  BmpLayout found;
  found.width = static_cast<int32_t>(width);
  found.rows = static_cast<int32_t>(rows);
  found.topDown = height < 0;
  found.bitsPerPixel = bitsPerPixel;
  found.colours = colours;
  found.tableAt = static_cast<size_t>(tableAt);
  found.tableEntry = static_cast<size_t>(entry);
  found.pixelsAt = static_cast<size_t>(pixelsAt);
  found.rowBytes = static_cast<size_t>(rowBytes);
  // A palette shorter than the depth allows is checked against every pixel.
  if (colours < most && !RowsStayInPalette(data, size, found)) return false;
  layout = found;
  return true;
}

}  // namespace platform
