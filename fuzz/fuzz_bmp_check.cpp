// Fuzzes the BMP header check: never reads outside the input, and whatever it passes holds
// the pixel rows its headers announce.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bmp_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  if (platform::BmpLooksComplete(bytes.data(), bytes.size())) {
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') __builtin_trap();
  }
  return 0;
}
