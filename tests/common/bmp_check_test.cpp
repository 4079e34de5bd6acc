// BMP header checks: complete files pass, files whose headers promise more than they hold,
// describe impossible or huge images, or would be read by the toolkit's decoder from other
// bytes than the check read do not. Palette images run through the real decoder.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "common/bmp_check.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A BITMAPINFOHEADER file: 14-byte file header, 40-byte info header, `palette` entries,
// then `pixelBytes` bytes of pixels.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bpp, uint32_t pixelBytes,
                         uint32_t compression = 0, uint32_t palette = 0, uint32_t colours = 0) {
  const uint32_t offset = 54 + palette * 4;
  std::vector<uint8_t> b(offset + pixelBytes, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, offset);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, bpp);
  Put32(b, 30, compression);
  Put32(b, 46, colours);
  return b;
}

bool Check(const std::vector<uint8_t>& b) { return platform::BmpLooksComplete(b.data(), b.size()); }

// The file and info headers and the colour table of an image as an encoder writes them: an
// info header of `infoSize` bytes (12 is the core header; bytes past the fields set here hold
// 0xE7), `count` announced colours (a core header announces none), and behind the table
// `gap` bytes of 0xE7 before the rows, which the file's pixel offset names. Entry i of the
// table is blue i, green 255 - i, red i ^ 0x40: no two alike, none 0xE7 grey.
std::vector<uint8_t> Headers(uint32_t infoSize, int32_t width, int32_t height, uint16_t bpp,
                             uint32_t count, uint32_t gap = 0) {
  const bool core = infoSize == 12;
  const uint32_t entries = bpp <= 8 && (core || count == 0) ? 1u << bpp : count;
  const uint32_t entry = core ? 3 : 4;
  std::vector<uint8_t> b(14 + infoSize, 0xE7);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, 0);
  Put32(b, 6, 0);
  Put32(b, 14, infoSize);
  if (core) {
    Put16(b, 18, static_cast<uint32_t>(width));
    Put16(b, 20, static_cast<uint32_t>(height));
    Put16(b, 22, 1);
    Put16(b, 24, bpp);
  } else {
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    Put16(b, 26, 1);
    Put16(b, 28, bpp);
    Put32(b, 30, 0);
    Put32(b, 34, 0);
    Put32(b, 38, 2835);
    Put32(b, 42, 2835);
    Put32(b, 46, count);
    Put32(b, 50, 0);
  }
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t colour[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                               static_cast<uint8_t>(i ^ 0x40), 0};
    b.insert(b.end(), colour, colour + entry);
  }
  b.insert(b.end(), gap, 0xE7);
  Put32(b, 10, static_cast<uint32_t>(b.size()));
  return b;
}

// A file of `size` bytes whose first bytes are `head` and whose rest cannot be read: `head`
// ends where a page ends, and the pages behind it are mapped without access, so a check that
// reads a byte of the rest crashes the test instead of passing it.
class UnreadableRest {
 public:
  UnreadableRest(const std::vector<uint8_t>& head, size_t size) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    length_ = page + (size - head.size() + page - 1) / page * page;
    void* map = mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (map == MAP_FAILED || mprotect(map, page, PROT_READ | PROT_WRITE) != 0) {
      ADD_FAILURE() << "cannot map " << length_ << " bytes";
      return;
    }
    map_ = static_cast<uint8_t*>(map);
    data_ = map_ + page - head.size();
    std::copy(head.begin(), head.end(), data_);
  }
  ~UnreadableRest() {
    if (map_ != nullptr) munmap(map_, length_);
  }
  UnreadableRest(const UnreadableRest&) = delete;
  UnreadableRest& operator=(const UnreadableRest&) = delete;

  bool Check() const { return data_ != nullptr && platform::BmpLooksComplete(data_, size_); }

 private:
  size_t size_;
  size_t length_ = 0;
  uint8_t* map_ = nullptr;
  uint8_t* data_ = nullptr;
};

// The toolkit's BMP decoder, as the program runs it on a file's bytes.
wxImage Decode(const std::vector<uint8_t>& b) {
  static const bool ready = [] {
    wxImage::AddHandler(new wxBMPHandler);
    return true;
  }();
  (void)ready;
  wxLogNull quiet;
  wxMemoryInputStream stream(b.data(), b.size());
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_BMP)) return wxImage();
  return image;
}

// An 8-bit 6 by 4 file with a 42-byte info header and 4 colours that crashed the decoder
// under the fuzzer: the check took the table to start 40 bytes into the header and checked
// the pixels at the announced byte 70, while the decoder reads the table behind the whole
// header, up to byte 72, and its pixels from there: indices 0xB7 of a table of 4.
const std::vector<uint8_t> kTableBehindA42ByteHeader = {
    0x42, 0x4D, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00,
    0x2A, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA6, 0x00, 0x00, 0x00, 0xE7, 0xF4, 0xFF, 0xFF,
    0x13, 0x0B, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x98, 0x8F, 0xFF, 0xFE, 0x55, 0x00,
    0xFF, 0x56, 0xB1, 0xB1, 0xB1, 0xFD, 0x95, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x95, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB7, 0xB7,
    0xB7, 0xB7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB7, 0xB7, 0xB7, 0xB7, 0xB7, 0xDF, 0x00,
};

TEST(BmpCheck, CompleteFilesPass) {
  EXPECT_TRUE(Check(Bmp(24, 24, 24, 24 * 24 * 3)));
  EXPECT_TRUE(Check(Bmp(280, 34, 24, 840 * 34)));
  EXPECT_TRUE(Check(Bmp(3, 2, 24, 12 * 2)));          // rows padded to 4 bytes
  EXPECT_TRUE(Check(Bmp(3, -2, 24, 12 * 2)));         // top-down
  EXPECT_TRUE(Check(Bmp(5, 5, 32, 5 * 5 * 4)));
  EXPECT_TRUE(Check(Bmp(8, 8, 8, 64, 0, 256)));        // full palette
  EXPECT_TRUE(Check(Bmp(8, 8, 4, 32, 0, 16)));
  EXPECT_TRUE(Check(Bmp(4, 4, 24, 48, 0, 2, 2)));      // true colour with a colour table

  std::vector<uint8_t> core(26 + 24 * 24 * 3, 0);      // OS/2 core header
  core[0] = 'B';
  core[1] = 'M';
  Put32(core, 10, 26);
  Put32(core, 14, 12);
  Put16(core, 18, 24);
  Put16(core, 20, 24);
  Put16(core, 22, 1);
  Put16(core, 24, 24);
  EXPECT_TRUE(Check(core));

  // Bit-field masks inside a V3, V4 or V5 header; the decoder reads them there and the pixels
  // behind the whole header.
  for (uint32_t infoSize : {56u, 108u, 124u}) {
    std::vector<uint8_t> b = Headers(infoSize, 2, 2, 32, 0);
    Put32(b, 30, 3);
    Put32(b, 54, 0x00FF0000);
    Put32(b, 58, 0x0000FF00);
    Put32(b, 62, 0x000000FF);
    Put32(b, 66, 0xFF000000);
    b.resize(b.size() + 16, 0x80);
    EXPECT_TRUE(Check(b)) << infoSize;
    EXPECT_TRUE(Decode(b).IsOk()) << infoSize;
  }
}

TEST(BmpCheck, BrokenFilesAreRefused) {
  const std::vector<uint8_t> good = Bmp(24, 24, 24, 24 * 24 * 3);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"huge size, no pixels", Bmp(30000, 30000, 24, 0)},
      {"negative width", Bmp(-280, 34, 24, 280 * 34 * 3)},
      {"zero width", Bmp(0, 34, 24, 100)},
      {"zero height", Bmp(10, 0, 24, 100)},
      {"most negative height", Bmp(10, INT32_MIN, 24, 100)},
      {"bits per pixel 7", Bmp(4, 4, 7, 64)},
      {"jpeg compression", Bmp(4, 4, 24, 48, 4)},
      {"run-length top-down", Bmp(8, -8, 8, 20, 1, 256)},
      {"run-length with the wrong depth", Bmp(8, 8, 24, 20, 1)},
      {"palette larger than the depth allows", Bmp(8, 8, 4, 32, 0, 16, 17)},
      {"palette cut short", Bmp(8, 8, 8, 0, 0, 0, 0)},
  };
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 3);
  cases.push_back({"truncated pixels", truncated});
  std::vector<uint8_t> magic = good;
  magic[1] = 'X';
  cases.push_back({"wrong magic", magic});
  std::vector<uint8_t> offset = good;
  Put32(offset, 10, static_cast<uint32_t>(good.size()));
  cases.push_back({"pixels start at the end", offset});
  std::vector<uint8_t> info = good;
  Put32(info, 14, 200);
  cases.push_back({"unknown info header size", info});
  // The loader reads a palette of 24 colours behind the info header, up to byte 150, and
  // takes the pixels from there, not from the announced byte 86 (found by fuzzing).
  std::vector<uint8_t> inside = Bmp(6, 4, 8, 200, 0, 24, 24);
  Put32(inside, 10, 86);
  cases.push_back({"pixels announced inside the palette", inside});
  std::vector<uint8_t> masks = Bmp(4, 4, 16, 12 + 32, 3);
  cases.push_back({"bit-field pixels announced over the colour masks", masks});
  cases.push_back({"table behind a 42-byte info header, pixels announced inside it (crashed "
                   "the decoder)", kTableBehindA42ByteHeader});
  // The decoder takes a fourth mask from the bytes behind the three, and its pixels 16 bytes
  // after the announced ones: the rows it decodes are not the file's.
  cases.push_back({"bit fields behind a plain 40-byte info header", Bmp(4, 4, 16, 32, 3, 3)});
  cases.push_back({"bit fields at 24 bits", Bmp(4, 4, 24, 48, 3, 3)});
  // A colour table in a true-colour file is read too, and the pixels only behind it.
  cases.push_back({"true-colour pixels announced over a colour table", Bmp(4, 4, 24, 56, 0, 0, 2)});
  cases.push_back({"257 colours", Bmp(4, 4, 24, 48, 0, 257, 257)});
  std::vector<uint8_t> planes = good;
  Put16(planes, 26, 2);
  cases.push_back({"two planes", planes});

  for (const Case& c : cases) EXPECT_FALSE(Check(c.bytes)) << c.name;
  // Every truncation of a good file's headers is refused without reading past the end.
  for (size_t n = 0; n < 54 + 24 * 3; ++n) {
    EXPECT_FALSE(platform::BmpLooksComplete(good.data(), n)) << n;
  }
}

// Run-length files are refused whatever their codes: the installed decoder writes outside the
// image on several kinds of them (the 6 by 4 RLE4 file below crashed it), and the codes that
// look harmless are no promise for the ones fuzzing has not found yet.
TEST(BmpCheck, RunLengthFilesAreRefused) {
  struct Case {
    const char* name;
    int32_t width;
    uint16_t bpp;
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {"rle8 runs, literal, move, end of line, end of image", 6, 8,
       {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 0, 2, 5, 0, 0, 0, 1}},
      {"rle8 run to the row's end", 6, 8, {2, 1, 4, 1, 0, 1}},
      {"rle8 run past the row's end", 6, 8, {200, 1, 0, 1}},
      {"rle4 run past the row's end (written past the image by the loader)", 6, 4,
       {4, 0x12, 3, 0x12, 0, 1}},
      {"rle8 data that ends without an end code", 6, 8, {3, 1, 0, 3}},
      {"rle8 literal exactly to the row's end", 4, 8, {0, 4, 1, 2, 3, 4, 0, 1}},
      {"rle8 literal past the row's end", 4, 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}},
      {"rle8 literal after a run fills the row", 4, 8, {2, 1, 0, 3, 1, 2, 3, 0}},
      {"rle8 move past the row's end", 4, 8, {0, 2, 5, 0, 0, 1}},
      {"rle8 move to another row", 4, 8, {0, 2, 0, 1, 0, 1}},
      {"rle8 bad literal hidden after padding", 4, 8, {0, 3, 1, 2, 3, 0, 0, 9, 1, 0}},
      {"rle4 runs and end of image", 6, 4, {4, 0x12, 2, 0x34, 0, 1}},
      {"rle4 literal of three nibbles at the row's end", 6, 4, {3, 0x12, 0, 3, 0x34, 0x50, 0, 1}},
      {"rle8 codes of a file found by fuzzing (a run of colour 0x60)", 6, 8,
       {0x04, 0x00, 0xC0, 0x60, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00,
        0x02, 0x05, 0x00, 0x00, 0x00, 0x01}},
      {"rle4 literal past the end of the first row (crashed the loader)", 6, 4,
       {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 1, 2, 0x66, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const uint32_t palette = c.bpp == 8 ? 256 : 16;
    std::vector<uint8_t> b = Bmp(c.width, 4, c.bpp, static_cast<uint32_t>(c.codes.size()),
                                 c.bpp == 8 ? 1 : 2, palette);
    std::copy(c.codes.begin(), c.codes.end(), b.end() - static_cast<long>(c.codes.size()));
    EXPECT_FALSE(Check(b)) << c.name;
  }
}

// The loader looks each pixel up in a palette of exactly the announced number of colours: a
// pixel naming a colour past it reads memory that is not the palette's.
TEST(BmpCheck, PixelsMustNameAColourOfThePalette) {
  struct Case {
    const char* name;
    int32_t width;
    uint16_t bpp;
    uint32_t compression;
    uint32_t colours;
    std::vector<uint8_t> pixels;
    bool passes;
  };
  const Case cases[] = {
      {"8 bit, the last colour of 8", 2, 8, 0, 8, {7, 0, 0, 0, 7, 7, 0, 0}, true},
      {"8 bit, colour 8 of 8", 2, 8, 0, 8, {7, 0, 0, 0, 0, 8, 0, 0}, false},
      {"8 bit, a full palette takes every byte", 2, 8, 0, 0, {255, 255, 0, 0, 0, 0, 0, 0}, true},
      {"4 bit, 3 colours; the padding nibble is not a pixel", 3, 4, 0, 3,
       {0x12, 0x0F, 0, 0, 0x21, 0x0F, 0, 0}, true},
      {"4 bit, colour 3 of 3 in a low nibble", 3, 4, 0, 3, {0x13, 0x00, 0, 0, 0, 0, 0, 0}, false},
      {"1 bit, one colour and every bit clear", 9, 1, 0, 1, {0x00, 0x7F, 0, 0, 0, 0x7F, 0, 0},
       true},
      {"1 bit, one colour and a bit set", 9, 1, 0, 1, {0x00, 0x80, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    const uint32_t palette = c.colours != 0 ? c.colours : 1u << c.bpp;
    std::vector<uint8_t> b = Bmp(c.width, 2, c.bpp, static_cast<uint32_t>(c.pixels.size()),
                                 c.compression, palette, c.colours);
    std::copy(c.pixels.begin(), c.pixels.end(), b.end() - static_cast<long>(c.pixels.size()));
    EXPECT_EQ(c.passes, Check(b)) << c.name;
  }
}

// The size bound is read from the headers alone: the pixels of these files cannot even be
// read, so a refusal is no truncation and a pass reads no pixel.
TEST(BmpCheck, HugeBitmapsAreRefusedFromTheirHeaders) {
  struct Case {
    const char* name;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    uint16_t bpp;
    bool passes;
  };
  const Case cases[] = {
      {"16384 by 16384, one bit: 32 MiB of pixels", 40, 16384, 16384, 1, false},
      {"30000 by 30000, 24 bits", 40, 30000, 30000, 24, false},
      {"4096 by 256: the side and the pixel bound", 40, 4096, 256, 1, true},
      {"4096 by 256, top-down", 40, 4096, -256, 8, true},
      {"1024 by 1024 at 32 bits", 40, 1024, 1024, 32, true},
      {"4097 by 1", 40, 4097, 1, 24, false},
      {"1 by 4097", 40, 1, 4097, 24, false},
      {"1 by 4097, top-down", 40, 1, -4097, 24, false},
      {"1024 by 1025", 40, 1024, 1025, 24, false},
      {"4096 by 257", 40, 4096, 257, 1, false},
      {"core header, 4096 by 256", 12, 4096, 256, 4, true},
      {"core header, 4097 by 1", 12, 4097, 1, 24, false},
      {"core header, 1 by 65535", 12, 1, 65535, 24, false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> head = Headers(c.infoSize, c.width, c.height, c.bpp, 0);
    const uint64_t rowBytes = (static_cast<uint64_t>(c.width) * c.bpp + 31) / 32 * 4;
    const uint64_t rows = static_cast<uint64_t>(c.height < 0 ? -int64_t{c.height} : c.height);
    const UnreadableRest file(head, head.size() + rowBytes * rows);
    EXPECT_EQ(c.passes, file.Check()) << c.name;
  }

  // The decoder takes the pixel offset as signed, and reads an offset of 2 GiB or more from
  // right behind the table instead.
  std::vector<uint8_t> far = Headers(40, 4, 4, 24, 0);
  Put32(far, 10, 0x80000000u);
  EXPECT_FALSE(UnreadableRest(far, 0x80000000u + 64).Check());
}

// Every palette image that the check passes decodes, and to the colours that the check read:
// each pixel is the entry of the table that the check found, named by the index that the check
// found. The table follows the whole info header, whatever its size, and a pixel offset behind
// it is honoured; one that points into the table is refused, as the decoder would read the
// pixels from the table's end.
TEST(BmpCheck, PaletteImagesDecodeToTheColoursTheCheckSaw) {
  std::vector<uint32_t> infoSizes = {12};
  for (uint32_t size = 40; size <= 124; ++size) infoSizes.push_back(size);
  for (uint32_t infoSize : infoSizes) {
    const bool core = infoSize == 12;
    for (uint16_t bpp : {1, 4, 8}) {
      const uint32_t most = 1u << bpp;
      std::vector<uint32_t> counts = {0};
      if (!core) counts = {0, most, bpp == 1 ? 1u : 3u};
      for (uint32_t count : counts) {
        for (int32_t height : {3, -3}) {
          if (core && height < 0) continue;
          for (uint32_t gap : {0u, 6u}) {
            SCOPED_TRACE("info header " + std::to_string(infoSize) + ", " + std::to_string(bpp) +
                         " bits, " + std::to_string(count) + " colours, height " +
                         std::to_string(height) + ", gap " + std::to_string(gap));
            std::vector<uint8_t> b = Headers(infoSize, 5, height, bpp, count, gap);
            const uint32_t colours = count == 0 ? most : count;
            const size_t pixelsAt = b.size();
            const size_t rowBytes = (5 * bpp + 31) / 32 * 4;
            for (size_t row = 0; row < 3; ++row) {
              std::vector<uint8_t> stored(rowBytes, 0);
              for (size_t x = 0; x < 5; ++x) {
                const uint32_t index = (x * 5 + row * 3) % colours;
                const size_t bit = x * bpp;
                stored[bit / 8] |= static_cast<uint8_t>(index << (8 - bpp - bit % 8));
              }
              b.insert(b.end(), stored.begin(), stored.end());
            }

            platform::BmpLayout layout;
            ASSERT_TRUE(platform::BmpLooksComplete(b.data(), b.size(), layout));
            EXPECT_EQ(layout.tableAt, 14 + infoSize);
            EXPECT_EQ(layout.pixelsAt, pixelsAt);
            std::vector<uint8_t> expected(5 * 3 * 3);  // red, green, blue; top row first
            for (size_t row = 0; row < 3; ++row) {
              const size_t y = height < 0 ? row : 2 - row;
              for (size_t x = 0; x < 5; ++x) {
                const size_t bit = x * bpp;
                const uint32_t index =
                    (b[layout.pixelsAt + row * layout.rowBytes + bit / 8] >> (8 - bpp - bit % 8)) &
                    (most - 1);
                const uint8_t* colour = &b[layout.tableAt + index * layout.tableEntry];
                std::copy(colour, colour + 3, expected.begin() + (y * 5 + x) * 3);
                std::reverse(expected.begin() + (y * 5 + x) * 3,
                             expected.begin() + (y * 5 + x) * 3 + 3);
              }
            }
            const wxImage image = Decode(b);
            ASSERT_TRUE(image.IsOk());
            ASSERT_EQ(image.GetWidth(), 5);
            ASSERT_EQ(image.GetHeight(), 3);
            EXPECT_EQ(expected, std::vector<uint8_t>(image.GetData(), image.GetData() + 5 * 3 * 3));

            // The pixels announced two bytes before the table's end.
            Put32(b, 10, static_cast<uint32_t>(pixelsAt - gap - 2));
            EXPECT_FALSE(Check(b));
          }
        }
      }
    }
  }
}

}  // namespace
