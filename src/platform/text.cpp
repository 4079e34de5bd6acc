// Conversions between the toolkit's Unicode strings and the bytes of files and names.
#include "platform/text.h"

#include <cstdint>

#include "platform/ascii.h"
#include "platform/utf8.h"
#include "platform/win_path.h"

namespace platform {

namespace {

// The toolkit's UTF-8 file-name converter on GTK keeps a byte that is not UTF-8 as this
// private-use character plus the byte's value; using the same values keeps names that
// wxDir lists and names that we build interchangeable.
constexpr uint32_t kByteBase = 0x100000;
constexpr uint32_t kByteEnd = kByteBase + 0x100;

}  // namespace

std::string ToLocalBytes(const wxString& text) {
  std::string out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const uint32_t code = static_cast<uint32_t>((*it).GetValue());
    if (code >= kByteBase && code < kByteEnd) {
      out += static_cast<char>(code - kByteBase);
    } else {
      AppendUtf8(code, out);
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
    // Strict, so that no character reaches GTK that it would refuse to show.
    const size_t length = Utf8SequenceAt(bytes, i, code);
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

wxString AsciiLower(const wxString& text) {
  wxString lower;
  lower.reserve(text.length());
  for (wxUniChar c : text) {
    const wxUniChar::value_type code = c.GetValue();
    lower += code < 0x80 ? wxUniChar(static_cast<wxUniChar::value_type>(
                               AsciiLower(static_cast<char>(code))))
                         : c;
  }
  return lower;
}

wxString NativeFileName(const wxString& windowsPath) {
  return FromLocalBytes(NativePath(ToLocalBytes(windowsPath)));
}

}  // namespace platform
