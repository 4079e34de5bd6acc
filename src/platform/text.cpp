// Conversions between the toolkit's Unicode strings and the bytes of files and names.
#include "platform/text.h"

#include <wx/strconv.h>

#include <cstdint>

#include "platform/win_path.h"

namespace platform {

namespace {

void AppendUtf8(uint32_t code, std::string* out) {
  // A lone surrogate or a value beyond Unicode has no UTF-8 form: it becomes U+FFFD.
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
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

// Strict UTF-8 (RFC 3629): no overlong forms, no encoded surrogates, nothing past
// U+10FFFF. The toolkit's converter lets some of these through as characters that are not
// Unicode, which the GTK side would later refuse to show.
bool IsStrictUtf8(const std::string& bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    unsigned char low = 0x80;   // allowed range of the second byte
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
      return false;
    }
    if (length > n - i) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char byte = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (byte < min || byte > max) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

// The program's files are UTF-8 whatever the process locale says, so the conversions name
// UTF-8 rather than the C library's current code page. The encoding is done here rather
// than by the toolkit's converter, which writes a lone surrogate as its three bytes and so
// would produce bytes that are not UTF-8.
std::string ToLocalBytes(const wxString& text) {
  std::string out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    AppendUtf8(static_cast<uint32_t>((*it).GetValue()), &out);
  }
  return out;
}

wxString FromLocalBytes(const std::string& bytes) {
  if (bytes.empty()) return wxString();
  if (!IsStrictUtf8(bytes)) return FromRawBytes(bytes);
  return wxString(bytes.data(), wxConvUTF8, bytes.size());
}

wxString FromRawBytes(const std::string& bytes) {
  wxString text;
  text.reserve(bytes.size());
  for (unsigned char byte : bytes) text += wxUniChar(static_cast<unsigned>(byte));
  return text;
}

wxString NativeFileName(const wxString& windowsPath) {
  return FromLocalBytes(NativePath(ToLocalBytes(windowsPath)));
}

}  // namespace platform
