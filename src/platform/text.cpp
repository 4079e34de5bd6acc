// Conversions between the toolkit's Unicode strings and the bytes of files and names.
#include "platform/text.h"

#include <cstdint>

#include "platform/win_path.h"

namespace platform {

namespace {

// The toolkit's UTF-8 file-name converter on GTK keeps a byte that is not UTF-8 as this
// private-use character plus the byte's value; using the same values keeps names that
// wxDir lists and names that we build interchangeable.
constexpr uint32_t kByteBase = 0x100000;
constexpr uint32_t kByteEnd = kByteBase + 0x100;

void AppendUtf8(uint32_t code, std::string* out) {
  // Surrogates and values up to U+1FFFFF get their plain UTF-8 pattern: the toolkit's
  // converter reads such byte sequences into these values, so this writes the same bytes.
  if (code > 0x1FFFFF) code = 0xFFFD;
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Length of the strict UTF-8 sequence (RFC 3629: no overlong forms, no encoded surrogates,
// nothing past U+10FFFF) at bytes[i], with its value in *code; 0 when there is none. Strict,
// so that no character reaches GTK that it would refuse to show.
size_t StrictSequence(const std::string& bytes, size_t i, uint32_t* code) {
  const size_t n = bytes.size();
  const unsigned char lead = static_cast<unsigned char>(bytes[i]);
  size_t length = 0;
  unsigned char low = 0x80;  // allowed range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    *code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    *code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    *code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (length > n - i) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i + k]);
    const unsigned char min = k == 1 ? low : 0x80;
    const unsigned char max = k == 1 ? high : 0xBF;
    if (byte < min || byte > max) return 0;
    *code = (*code << 6) | (byte & 0x3F);
  }
  return length;
}

}  // namespace

std::string ToLocalBytes(const wxString& text) {
  std::string out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const uint32_t code = static_cast<uint32_t>((*it).GetValue());
    if (code >= kByteBase && code < kByteEnd) {
      out += static_cast<char>(code - kByteBase);
    } else {
      AppendUtf8(code, &out);
    }
  }
  return out;
}

wxString FromLocalBytes(const std::string& bytes) {
  wxString text;
  text.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t code = 0;
    const size_t length = StrictSequence(bytes, i, &code);
    // A UTF-8 sequence of one of the byte characters themselves is kept as its bytes too,
    // or it would come back as a single byte.
    if (length == 0 || (code >= kByteBase && code < kByteEnd)) {
      text += wxUniChar(kByteBase + static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      text += wxUniChar(code);
      i += length;
    }
  }
  return text;
}

wxString NativeFileName(const wxString& windowsPath) {
  return FromLocalBytes(NativePath(ToLocalBytes(windowsPath)));
}

}  // namespace platform
