// Fuzzes the BMP header check: never reads outside the input, and whatever it passes goes on
// to the toolkit's BMP decoder exactly as the program hands it over, so a decoder crash or
// assertion on bytes the check let through is a finding.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUpDecoder();
  (void)ready;

  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  if (!platform::BmpLooksComplete(bytes.data(), bytes.size())) return 0;
  FUZZ_CHECK(bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M');

  // As the program loads a bitmap file: the same bytes, from memory, errors kept quiet.
  wxLogNull quiet;
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxImage image;
  if (image.LoadFile(stream, wxBITMAP_TYPE_BMP)) {
    FUZZ_CHECK(image.IsOk());
    FUZZ_CHECK(image.GetWidth() >= 1 && image.GetWidth() <= platform::kMaxBmpSide);
    FUZZ_CHECK(image.GetHeight() >= 1 && image.GetHeight() <= platform::kMaxBmpSide);
  }
  return 0;
}
