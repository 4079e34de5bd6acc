// Fuzzes the item name table reader: the whole input is the file. Each line's match decision
// is compared with std::regex (extended syntax) on lines short enough for its recursion.
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "window/item_name_table.h"

namespace {

// libstdc++'s matcher recurses per byte, so long lines would overflow the stack, and it is
// slow: only the first short lines of an input that hold a "#" are matched with it. A line
// without "#" cannot match, and is checked without it.
constexpr size_t kRegexLineLimit = 128;
constexpr int kRegexLinesPerInput = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::regex pattern("[0-9]+#[^#]+#", std::regex::extended);
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::vector<std::pair<std::string, std::string>> expected;
  int regexLines = 0;
  for (const std::string& line : ModelLines(bytes)) {
    const bool matches = ItemNameLineMatches(line);
    if (line.find('#') == std::string::npos) {
      FUZZ_CHECK(!matches);
    } else if (line.size() <= kRegexLineLimit && regexLines < kRegexLinesPerInput) {
      ++regexLines;
      FUZZ_CHECK(matches == std::regex_search(line, pattern));
    }
    if (!matches) continue;
    const size_t first = line.find('#');
    FUZZ_CHECK(first != std::string::npos && first + 2 <= line.size());
    expected.emplace_back(line.substr(0, first), line.substr(first + 1, line.size() - first - 2));
    FUZZ_CHECK(!expected.back().second.empty());
  }
  FUZZ_CHECK(ParseItemNameTable(bytes) == expected);
  return 0;
}
