// Reads the packet length lines into the table that cuts the server's stream.
#include "capture/packet_length_table.h"

#include "common/decimal_reading.h"

namespace capture {

std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t lineStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    lines.push_back(text.substr(lineStart, i - lineStart));
    // CR LF is one line end; a CR alone is one too.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    ++i;
    lineStart = i;
  }
  if (lineStart < text.size()) lines.push_back(text.substr(lineStart));
  return lines;
}

namespace {

void StoreLength(int32_t value, int32_t* table, int32_t& count) {
  if (count < 0 || count >= kMaxPacketLengths) return;
  // The reassembler knows only -1 (variable), 0 (no length) and positive lengths.
  table[count] = value < -1 ? 0 : value;
  ++count;
}

}  // namespace

void AddPacketLengthLine(const std::string& line, int32_t* table, int32_t& count) {
  // Only the very first character decides; an indented "#" is not a comment.
  if (line.empty() || line[0] == '#') return;

  std::string text;
  text.reserve(line.size());
  for (char c : line) {
    if (c != ' ') text.push_back(c);
  }
  if (text.empty()) return;

  // Commas behind the last number end no field; a line of commas alone keeps one empty field.
  const size_t last = text.find_last_not_of(',');
  text.resize(last == std::string::npos ? 0 : last + 1);

  size_t fieldStart = 0;
  while (true) {
    const size_t comma = text.find(',', fieldStart);
    if (comma == std::string::npos) {
      StoreLength(ReadDecimal(text.substr(fieldStart)), table, count);
      return;
    }
    StoreLength(ReadDecimal(text.substr(fieldStart, comma - fieldStart)), table, count);
    fieldStart = comma + 1;
  }
}

void ParsePacketLengthText(const std::string& text, int32_t* table, int32_t& count) {
  for (const std::string& line : SplitTextLines(text)) AddPacketLengthLine(line, table, count);
}

}  // namespace capture
