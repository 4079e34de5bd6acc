// BMP header checks: complete files pass, files whose headers promise more than they hold
// or describe impossible images do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

TEST(BmpCheck, CompleteFilesPass) {
  EXPECT_TRUE(Check(Bmp(24, 24, 24, 24 * 24 * 3)));
  EXPECT_TRUE(Check(Bmp(280, 34, 24, 840 * 34)));
  EXPECT_TRUE(Check(Bmp(3, 2, 24, 12 * 2)));          // rows padded to 4 bytes
  EXPECT_TRUE(Check(Bmp(3, -2, 24, 12 * 2)));         // top-down
  EXPECT_TRUE(Check(Bmp(5, 5, 32, 5 * 5 * 4)));
  EXPECT_TRUE(Check(Bmp(8, 8, 8, 64, 0, 256)));        // full palette
  EXPECT_TRUE(Check(Bmp(8, 8, 4, 32, 0, 16)));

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

}  // namespace
