// Fuzzes the BMP header check: never reads outside the input, and whatever it passes goes on
// to the toolkit's BMP decoder exactly as the program hands it over, so a decoder crash or
// assertion on bytes the check let through is a finding. A palette image must decode to the
// colours that the check's own reading of the file names, pixel by pixel: a decoder that reads
// its table or its pixels from other bytes than the check did is caught at once, whether or
// not its stray reads happen to land on memory that crashes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "common/bmp_check.h"
#include "fuzz_support.h"

namespace {

// The decoder's own assertions are what the check exists to keep away from: the program
// would stop in them, so here they end the run like a crash.
void AbortOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg) {
  std::fprintf(stderr, "%s:%d: %s: toolkit assertion \"%s\" failed: %s\n",
               static_cast<const char*>(file.utf8_str()), line,
               static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
               static_cast<const char*>(msg.utf8_str()));
  std::abort();
}

// The BMP handler alone: decoding an image needs no display and no application object.
bool SetUpDecoder() {
  wxSetAssertHandler(AbortOnAssert);
  wxImage::AddHandler(new wxBMPHandler);
  return true;
}

// Each decoded pixel is the table entry that its stored index names, both read where the
// check read them.
void ExpectTableColours(const std::vector<uint8_t>& bytes, const platform::BmpLayout& layout,
                        const wxImage& image) {
  const uint32_t bits = layout.bitsPerPixel;
  for (int32_t stored = 0; stored < layout.rows; ++stored) {
    const int32_t y = layout.topDown ? stored : layout.rows - 1 - stored;
    const size_t row = layout.pixelsAt + static_cast<size_t>(stored) * layout.rowBytes;
    for (int32_t x = 0; x < layout.width; ++x) {
      const size_t bit = static_cast<size_t>(x) * bits;
      FUZZ_CHECK(row + bit / 8 < bytes.size());
      const uint32_t index = (bytes[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      FUZZ_CHECK(index < layout.colours);
      const size_t entry = layout.tableAt + index * layout.tableEntry;
      FUZZ_CHECK(entry + 2 < bytes.size());
      FUZZ_CHECK(image.GetRed(x, y) == bytes[entry + 2]);
      FUZZ_CHECK(image.GetGreen(x, y) == bytes[entry + 1]);
      FUZZ_CHECK(image.GetBlue(x, y) == bytes[entry]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUpDecoder();
  (void)ready;

  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  platform::BmpLayout layout;
  if (!platform::BmpLooksComplete(bytes.data(), bytes.size(), layout)) return 0;
  FUZZ_CHECK(bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M');
  FUZZ_CHECK(layout.width >= 1 && layout.width <= platform::kMaxBmpSide);
  FUZZ_CHECK(layout.rows >= 1 && layout.rows <= platform::kMaxBmpSide);
  FUZZ_CHECK(int64_t{layout.width} * layout.rows <= platform::kMaxBmpPixels);

  // As the program loads a bitmap file: the same bytes, from memory, errors kept quiet. The
  // check found every byte the decoder reads, so the decoder has no reason to fail.
  wxLogNull quiet;
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxImage image;
  FUZZ_CHECK(image.LoadFile(stream, wxBITMAP_TYPE_BMP));
  FUZZ_CHECK(image.IsOk());
  FUZZ_CHECK(image.GetWidth() == layout.width && image.GetHeight() == layout.rows);
  if (layout.bitsPerPixel <= 8) ExpectTableColours(bytes, layout, image);
  return 0;
}
