// Reading and extending the text of a Wine registry file (system.reg), without touching disk.
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"
#include "platform/registry.h"
#include "platform/utf8.h"

namespace platform {

namespace {

const char kHeader[] = "WINE REGISTRY Version 2";

// True when text[pos, end) starts with `word`, compared byte for byte.
bool HasAt(const std::string& text, size_t pos, size_t end, const char* word) {
  for (size_t i = 0; word[i] != '\0'; ++i) {
    if (pos + i >= end || text[pos + i] != word[i]) return false;
  }
  return true;
}

// Line breaks never reach the parser; these are the blanks Wine skips around tokens.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

void SkipBlanks(const std::string& text, size_t& pos, size_t end) {
  while (pos < end && IsBlank(text[pos])) ++pos;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Builds UTF-8 text from literal bytes (kept as they are) and UTF-16 code units (from
// escapes and UTF-16 data). A high surrogate waits for its low partner; a surrogate
// without one becomes "?", so the result never holds an unpaired surrogate.
class TextBuilder {
 public:
  void Byte(char c) {
    FlushPending();
    out_ += c;
  }

  void Unit(uint32_t unit) {
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (pendingHigh_ != 0 && low) {
      AppendUtf8(0x10000 + ((pendingHigh_ - 0xD800) << 10) + (unit - 0xDC00), out_);
      pendingHigh_ = 0;
      return;
    }
    FlushPending();
    if (high) {
      pendingHigh_ = unit;
    } else if (low) {
      out_ += '?';
    } else {
      AppendUtf8(unit, out_);
    }
  }

  std::string Take() {
    FlushPending();
    return std::move(out_);
  }

 private:
  void FlushPending() {
    if (pendingHigh_ != 0) out_ += '?';
    pendingHigh_ = 0;
  }

  std::string out_;
  uint32_t pendingHigh_ = 0;
};

// Decodes an escaped text that starts at `pos` and runs up to `terminator`, the way Wine
// writes names and strings: C escapes, octal escapes of up to three digits (Wine writes
// "\0" for NUL) and "\x" with up to four hex digits naming a UTF-16 code unit. Any other
// escaped character stands for itself ("\\", "\"", "\]"). On success `pos` is left after
// the terminator; false when the line ends first.
bool ReadEscaped(const std::string& text, size_t& pos, size_t end, char terminator,
                 std::string& out) {
  TextBuilder builder;
  while (pos < end) {
    const char c = text[pos++];
    if (c == terminator) {
      out = builder.Take();
      return true;
    }
    if (c != '\\') {
      builder.Byte(c);
      continue;
    }
    if (pos >= end) return false;
    const char e = text[pos++];
    switch (e) {
      case 'a':
        builder.Unit('\a');
        break;
      case 'b':
        builder.Unit('\b');
        break;
      case 'e':
        builder.Unit(0x1B);
        break;
      case 'f':
        builder.Unit('\f');
        break;
      case 'n':
        builder.Unit('\n');
        break;
      case 'r':
        builder.Unit('\r');
        break;
      case 't':
        builder.Unit('\t');
        break;
      case 'v':
        builder.Unit('\v');
        break;
      case 'x': {
        uint32_t value = 0;
        int digits = 0;
        while (digits < 4 && pos < end && HexDigitValue(text[pos]) >= 0) {
          value = value * 16 + static_cast<uint32_t>(HexDigitValue(text[pos]));
          ++pos;
          ++digits;
        }
        if (digits == 0) {
          builder.Byte('x');
        } else {
          builder.Unit(value);
        }
        break;
      }
      default:
        if (IsOctalDigit(e)) {
          uint32_t value = static_cast<uint32_t>(e - '0');
          for (int digits = 1; digits < 3 && pos < end && IsOctalDigit(text[pos]); ++digits) {
            value = value * 8 + static_cast<uint32_t>(text[pos] - '0');
            ++pos;
          }
          builder.Unit(value);
        } else {
          builder.Byte(e);
        }
        break;
    }
  }
  return false;
}

// UTF-16LE bytes (string data written as hex) to UTF-8, as an ANSI caller receives them.
// An odd last byte is no whole code unit and is dropped.
std::string Utf16LeToUtf8(const std::string& bytes) {
  TextBuilder builder;
  for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    builder.Unit(static_cast<uint8_t>(bytes[i]) |
                 (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8));
  }
  return builder.Take();
}

bool IsStringType(unsigned long type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Walks the text line by line; a line is [begin, end) without its "\n" or a final "\r".
struct LineReader {
  const std::string& text;
  size_t next = 0;

  bool Next(size_t& begin, size_t& end) {
    if (next >= text.size()) return false;
    begin = next;
    const size_t newline = text.find('\n', next);
    end = newline == std::string::npos ? text.size() : newline;
    next = newline == std::string::npos ? text.size() : newline + 1;
    if (end > begin && text[end - 1] == '\r') --end;
    return true;
  }
};

// A hex number of 1 to 8 digits at `pos` (a value type or a DWORD).
bool ReadHexNumber(const std::string& text, size_t& pos, size_t end, unsigned long& value) {
  value = 0;
  int digits = 0;
  while (pos < end && HexDigitValue(text[pos]) >= 0) {
    if (++digits > 8) return false;
    value = value * 16 + static_cast<unsigned long>(HexDigitValue(text[pos]));
    ++pos;
  }
  return digits > 0;
}

// The bytes of one line of hex data ("01,02, ff"), optionally ended by "\" when the data
// goes on in the next line.
bool ReadHexBytes(const std::string& text, size_t pos, size_t end, std::string& bytes, bool& more) {
  more = false;
  SkipBlanks(text, pos, end);
  while (pos < end && HexDigitValue(text[pos]) >= 0) {
    unsigned value = 0;
    int digits = 0;
    while (pos < end && HexDigitValue(text[pos]) >= 0) {
      if (++digits > 2) return false;
      value = value * 16 + static_cast<unsigned>(HexDigitValue(text[pos]));
      ++pos;
    }
    bytes += static_cast<char>(value);
    SkipBlanks(text, pos, end);
    if (pos < end && text[pos] == ',') ++pos;
    SkipBlanks(text, pos, end);
  }
  if (pos == end) return true;
  if (text[pos] != '\\') return false;
  ++pos;
  SkipBlanks(text, pos, end);
  more = true;
  return pos == end;
}

// Hex data from `pos` on, following "\" continuations. A following line that is not hex
// data (a key or value line, say, after a cut-off value) is not consumed: the value is
// dropped and that line is read in its own right.
bool ReadHexData(const std::string& text, size_t pos, size_t end, LineReader& lines,
                 std::string& bytes) {
  bool more = false;
  if (!ReadHexBytes(text, pos, end, bytes, more)) return false;
  while (more) {
    const size_t saved = lines.next;
    size_t begin = 0;
    size_t lineEnd = 0;
    if (!lines.Next(begin, lineEnd)) return false;
    if (!ReadHexBytes(text, begin, lineEnd, bytes, more)) {
      lines.next = saved;
      return false;
    }
  }
  return true;
}

// A value line: `"name"=data` or `@=data` (the default value), where data is one of
// "text", str:"text", str(2):"text", str(7):"text", dword:hhhhhhhh, hex:bytes, hex(t):bytes.
bool ReadValueLine(const std::string& text, size_t pos, size_t end, LineReader& lines,
                   std::string& name, RegistryValue& value) {
  if (text[pos] == '@') {
    name = "@";
    ++pos;
  } else {
    ++pos;  // the opening quote
    if (!ReadEscaped(text, pos, end, '"', name)) return false;
  }
  SkipBlanks(text, pos, end);
  if (pos >= end || text[pos] != '=') return false;
  ++pos;
  SkipBlanks(text, pos, end);

  unsigned long type = REG_SZ;
  bool quoted = false;
  if (HasAt(text, pos, end, "\"")) {
    quoted = true;
  } else if (HasAt(text, pos, end, "str:\"")) {
    pos += 4;
    quoted = true;
  } else if (HasAt(text, pos, end, "str(")) {
    pos += 4;
    if (!ReadHexNumber(text, pos, end, type) || !HasAt(text, pos, end, "):\"")) return false;
    if (!IsStringType(type)) return false;
    pos += 2;
    quoted = true;
  }
  if (quoted) {
    ++pos;  // the opening quote
    std::string decoded;
    if (!ReadEscaped(text, pos, end, '"', decoded)) return false;
    value.type = type;
    value.data = std::move(decoded);
    value.data += '\0';
    return true;
  }

  if (HasAt(text, pos, end, "dword:")) {
    pos += 6;
    unsigned long number = 0;
    if (!ReadHexNumber(text, pos, end, number)) return false;
    SkipBlanks(text, pos, end);
    if (pos != end) return false;
    value.type = REG_DWORD;
    value.data.clear();
    for (int i = 0; i < 4; ++i) value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
  }

  if (HasAt(text, pos, end, "hex:")) {
    pos += 4;
    type = REG_BINARY;
  } else if (HasAt(text, pos, end, "hex(")) {
    pos += 4;
    if (!ReadHexNumber(text, pos, end, type) || !HasAt(text, pos, end, "):")) return false;
    pos += 2;
  } else {
    return false;
  }
  std::string bytes;
  if (!ReadHexData(text, pos, end, lines, bytes)) return false;
  value.type = type;
  // Strings are kept in the file as UTF-16; an ANSI caller gets them converted.
  value.data = IsStringType(type) ? Utf16LeToUtf8(bytes) : std::move(bytes);
  return true;
}

// One UTF-16 unit as "\x" and always four lower-case hex digits, so a hex digit that follows
// is never taken into the escape.
void AppendUnitEscape(std::string& out, uint16_t unit) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
}

// A key name as Wine writes it between the brackets: "\", "[" and "]" escaped, control
// and non-ASCII characters as UTF-16 "\x" escapes. Bytes that are not UTF-8 are written
// as they are, so the name reads back to the same bytes.
std::string EscapeKeyName(const std::string& name) {
  std::string out;
  size_t pos = 0;
  while (pos < name.size()) {
    uint32_t cp = 0;
    const size_t length = Utf8SequenceAt(name, pos, cp);
    if (length == 0) {
      out += name[pos++];
      continue;
    }
    pos += length;
    if (cp == '\\' || cp == '[' || cp == ']') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp >= 0x20 && cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      AppendUnitEscape(out, static_cast<uint16_t>(cp));
    } else {
      AppendUnitEscape(out, static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      AppendUnitEscape(out, static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

bool StartsWithIgnoringAsciiCase(const std::string& text, size_t pos, const std::string& word) {
  return text.size() - pos >= word.size() &&
         EqualIgnoringAsciiCase(text.substr(pos, word.size()), word);
}

}  // namespace

int RegistryFile::FindKey(const std::string& name) const {
  for (size_t i = 0; i < keyNames.size(); ++i) {
    if (EqualIgnoringAsciiCase(keyNames[i], name)) return static_cast<int>(i);
  }
  return -1;
}

RegistryFile ParseRegistryFile(const std::string& text) {
  RegistryFile file;
  LineReader lines{text};
  size_t begin = 0;
  size_t end = 0;
  if (!lines.Next(begin, end) || text.compare(begin, end - begin, kHeader) != 0) return file;
  file.valid = true;

  // A key written twice (hand-edited files) is one key, as Wine merges it on loading.
  std::unordered_map<std::string, int> keyIndex;
  int current = -1;  // the key the following values belong to; -1 after a broken key line
  bool anyKeyLine = false;
  while (lines.Next(begin, end)) {
    SkipBlanks(text, begin, end);
    if (begin == end) continue;
    const char first = text[begin];
    if (first == '[') {
      anyKeyLine = true;
      current = -1;
      size_t pos = begin + 1;
      std::string name;
      if (!ReadEscaped(text, pos, end, ']', name)) continue;
      const auto inserted =
          keyIndex.emplace(AsciiLower(name), static_cast<int>(file.keyNames.size()));
      if (inserted.second) {
        file.keyNames.push_back(std::move(name));
        file.keyValues.emplace_back();
      }
      current = inserted.first->second;
    } else if (first == '"' || first == '@') {
      std::string name;
      RegistryValue value;
      if (ReadValueLine(text, begin, end, lines, name, value) && current >= 0) {
        file.keyValues[static_cast<size_t>(current)][AsciiLower(name)] = std::move(value);
      }
    } else if (first == '#' && !anyKeyLine && HasAt(text, begin, end, "#arch=")) {
      size_t valueEnd = end;
      while (valueEnd > begin && IsBlank(text[valueEnd - 1])) --valueEnd;
      file.win64 = text.compare(begin + 6, valueEnd - (begin + 6), "win64") == 0;
    }
    // Comments (";"), "#time=" and other options, and lines of no known form are skipped.
  }
  return file;
}

std::string MachineKeyName(const std::string& subKey, bool win64) {
  if (!win64 || !StartsWithIgnoringAsciiCase(subKey, 0, "Software")) return subKey;
  const size_t afterSoftware = 8;
  if (subKey.size() == afterSoftware) return subKey + "\\Wow6432Node";
  if (subKey[afterSoftware] != '\\') return subKey;  // "SoftwareX" is some other key
  const std::string view = "\\Wow6432Node";
  if (StartsWithIgnoringAsciiCase(subKey, afterSoftware, view) &&
      (subKey.size() == afterSoftware + view.size() ||
       subKey[afterSoftware + view.size()] == '\\')) {
    return subKey;  // already names the 32-bit view
  }
  return subKey.substr(0, afterSoftware) + view + subKey.substr(afterSoftware);
}

std::string AppendEmptyKey(const std::string& text, const std::string& keyName,
                           long long timestamp) {
  std::string out = text;
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += '[';
  out += EscapeKeyName(keyName);
  out += "] ";
  out += std::to_string(timestamp);
  out += '\n';
  return out;
}

}  // namespace platform
