// Reads the game's item name table ("12#Apple#" lines) byte for byte, without conversion.
#include "window/item_name_table.h"

namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// "[0-9]+#[^#]+#" matches somewhere exactly when some "#" has a digit just before it and
// the next "#" after it is not the very next byte: the digit run may be a single digit,
// and [^#]+ then spans the bytes between the two "#". Bytes are compared as they are, so
// no locale or code page takes part.
bool ItemNameLineMatches(const std::string& line) {
  size_t hash = line.find('#');
  while (hash != std::string::npos) {
    const size_t next = line.find('#', hash + 1);
    if (next == std::string::npos) return false;
    if (hash > 0 && IsAsciiDigit(line[hash - 1]) && next > hash + 1) return true;
    hash = next;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> ParseItemNameTable(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    const std::string line = bytes.substr(pos, end - pos);
    pos = end;
    if (pos < bytes.size()) {
      // CR LF is one line end; a CR alone or an LF alone is one too.
      if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') ++pos;
      ++pos;
    }
    if (!ItemNameLineMatches(line)) continue;
    // A matching line holds at least two "#" with a byte between them (or text before the
    // first), so the value below is at least one byte long and stays inside the line.
    const size_t first = line.find('#');
    pairs.emplace_back(line.substr(0, first), line.substr(first + 1, line.size() - first - 2));
  }
  return pairs;
}
