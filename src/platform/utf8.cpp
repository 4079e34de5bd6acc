// UTF-8 sequences: writing one code point, and reading one strict sequence.
#include "platform/utf8.h"

namespace platform {

// The byte count follows the value: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// else four. For example, 0x20AC gives E2 82 AC: 0xE0|(0x20AC>>12), then 0x80|0x02, then
// 0x80|0x2C.
void AppendUtf8(uint32_t code, std::string& out) {
  // From 0x200000 up, the top bits would no longer fit the four-byte lead's three payload bits.
  if (code > 0x1FFFFF) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Only the second byte's range is narrowed by the lead. For example, E0 80 80 would be an overlong
// U+0000, and its second byte fails the 0xA0 lower bound.
size_t Utf8SequenceAt(const std::string& bytes, size_t i, uint32_t& code) {
  const size_t n = bytes.size();
  const unsigned char lead = static_cast<unsigned char>(bytes[i]);
  size_t length = 0;
  unsigned char low = 0x80;  // allowed range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    // This rejects continuation bytes 0x80-0xBF, the overlong leads C0 and C1, and F5-FF.
    return 0;
  }
  // The length is checked before any continuation byte is read. i < n keeps n - i from wrapping.
  if (length > n - i) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i + k]);
    const unsigned char min = k == 1 ? low : 0x80;
    const unsigned char max = k == 1 ? high : 0xBF;
    if (byte < min || byte > max) return 0;
    code = (code << 6) | (byte & 0x3F);
  }
  return length;
}

}  // namespace platform
