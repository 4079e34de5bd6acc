// Fuzzes the packet length file reader against a model built on strtol: the whole input is
// the file's text.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/packet_length_table.h"
#include "fuzz_support.h"

namespace {

int32_t ModelValue(const std::string& field) {
  // strtol stops at a NUL as at any other byte that is no digit.
  const std::string cut = field.substr(0, field.find('\0'));
  errno = 0;
  const long value = std::strtol(cut.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::vector<int32_t> ModelTable(const std::string& text) {
  std::vector<int32_t> values;
  for (const std::string& line : ModelLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::string squeezed;
    for (char c : line) {
      if (c != ' ') squeezed += c;
    }
    if (squeezed.empty()) continue;
    while (squeezed.size() > 1 && squeezed.back() == ',') squeezed.pop_back();
    if (squeezed == ",") squeezed.clear();  // commas alone: one empty field
    std::vector<std::string> fields(1);
    for (char c : squeezed) {
      if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    for (const std::string& field : fields) {
      const int32_t value = ModelValue(field);
      values.push_back(value < -1 ? 0 : value);
    }
  }
  if (values.size() > static_cast<size_t>(capture::kMaxPacketLengths)) {
    values.resize(capture::kMaxPacketLengths);
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  FUZZ_CHECK(capture::SplitTextLines(text) == ModelLines(text));

  // Exactly 999 entries on the heap, plus a guard value behind the count.
  const size_t room = capture::kMaxPacketLengths;
  std::unique_ptr<int32_t[]> table(new int32_t[room]);
  for (size_t i = 0; i < room; ++i) table[i] = -12345;
  int32_t count = 0;
  capture::ParsePacketLengthText(text, table.get(), count);

  FUZZ_CHECK(count >= 0 && count <= capture::kMaxPacketLengths);
  for (int32_t i = 0; i < count; ++i) FUZZ_CHECK(table[static_cast<size_t>(i)] >= -1);
  for (size_t i = static_cast<size_t>(count); i < room; ++i) FUZZ_CHECK(table[i] == -12345);

  const std::vector<int32_t> expected = ModelTable(text);
  FUZZ_CHECK(expected.size() == static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    FUZZ_CHECK(table[static_cast<size_t>(i)] == expected[static_cast<size_t>(i)]);
  }
  return 0;
}
