// Fuzzes the Wine registry file reader and the empty-key append: any text parses, every key
// is found under its own name, and an appended key is found again while every old byte and
// every old key stay as they were.
//
// Input: the key name's length (1 byte, modulo 64), the name, a flags byte (bit 0: win64
// prefix for the sub-key mapping), a timestamp (LE32, signed), then the file's text.
#include <string>

#include "fuzz_support.h"
#include "platform/ascii.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const std::string name = in.Text(in.U8() % 64);
  const bool win64 = (in.U8() & 1) != 0;
  const long long timestamp = static_cast<int32_t>(in.LE32());
  const std::string text = in.RestAsText();

  const platform::RegistryFile file = platform::ParseRegistryFile(text);
  FUZZ_CHECK(file.keyNames.size() == file.keyValues.size());
  FUZZ_CHECK(file.valid || file.keyNames.empty());
  // Keys that differ only in ASCII case are one key, so each name finds exactly its own.
  for (size_t i = 0; i < file.keyNames.size(); ++i) {
    FUZZ_CHECK(file.FindKey(file.keyNames[i]) == static_cast<int>(i));
  }

  const std::string mapped = platform::MachineKeyName(name, win64);
  if (!win64) FUZZ_CHECK(mapped == name);
  FUZZ_CHECK(mapped.size() == name.size() || mapped.size() == name.size() + 12);

  const std::string appended = platform::AppendEmptyKey(text, name, timestamp);
  FUZZ_CHECK(appended.compare(0, text.size(), text) == 0);
  const platform::RegistryFile again = platform::ParseRegistryFile(appended);
  FUZZ_CHECK(again.valid == file.valid);
  if (!file.valid) return 0;

  const int found = again.FindKey(name);
  FUZZ_CHECK(found >= 0);
  FUZZ_CHECK(platform::EqualIgnoringAsciiCase(again.keyNames[static_cast<size_t>(found)], name));
  const bool existed = file.FindKey(name) >= 0;
  FUZZ_CHECK(again.keyNames.size() == file.keyNames.size() + (existed ? 0 : 1));
  for (size_t i = 0; i < file.keyNames.size(); ++i) {
    FUZZ_CHECK(again.keyNames[i] == file.keyNames[i]);
    FUZZ_CHECK(again.keyValues[i].size() == file.keyValues[i].size());
    for (const auto& value : file.keyValues[i]) {
      const auto same = again.keyValues[i].find(value.first);
      FUZZ_CHECK(same != again.keyValues[i].end());
      FUZZ_CHECK(same->second.type == value.second.type);
      FUZZ_CHECK(same->second.data == value.second.data);
    }
  }
  if (!existed) FUZZ_CHECK(again.keyValues.back().empty());
  return 0;
}
