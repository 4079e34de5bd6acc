// The packet length table: the whole length of each game packet id, read from
// ".\PacketLength.txt" (decimal numbers separated by commas, over any number of lines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// At most this many lengths are stored (ids 0 to 998).
constexpr int32_t kMaxPacketLengths = 999;

// Splits text into lines the way the toolkit's text file does: at CR LF, LF or CR; the last
// line needs no line end.
std::vector<std::string> SplitTextLines(const std::string& text);

// Adds the values of one line to `table` at `count`, raising `count`, while count is below
// kMaxPacketLengths. Empty lines and lines whose first character is "#" add nothing.
// Spaces are removed; fields are split at ","; each field is read like strtol base 10,
// clamped to the 32-bit range. Values below -1 mean nothing to the reassembler and are
// stored as 0 (no length), so the table holds only -1, 0 and positive lengths.
void AddPacketLengthLine(const std::string& line, int32_t* table, int32_t& count);

// Every line of a file's text, in order.
void ParsePacketLengthText(const std::string& text, int32_t* table, int32_t& count);

}  // namespace capture
