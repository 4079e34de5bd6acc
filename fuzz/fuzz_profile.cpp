// Fuzzes the INI section reader and writer: one key is set in a fuzzed file, and what is read
// back, what stays byte for byte and what the writer refuses are checked.
//
// Input: the lengths of section (1 byte, modulo 32), key (modulo 32) and value (modulo 64),
// then their bytes, then the file's bytes.
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/ascii.h"
#include "platform/profile.h"
#include "window/ini_entries.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The writer's contract: text that would change the file's lines or could not be read back.
bool Acceptable(const std::string& section, const std::string& key, const std::string& value) {
  const std::string breaks("\r\n\0", 3);
  for (const std::string* text : {&section, &key, &value}) {
    if (text->find_first_of(breaks) != std::string::npos) return false;
  }
  if (section.find(']') != std::string::npos || key.find('=') != std::string::npos) return false;
  const std::string trimmed = Trim(key);
  return trimmed.empty() || (trimmed[0] != ';' && trimmed[0] != '[');
}

// Where each line starts, and each section header line with its name: a line whose text (up
// to a NUL) starts, blanks aside, with "[" and holds a "]".
struct Header {
  size_t begin;
  std::string name;
};

std::vector<Header> Headers(const std::string& bytes) {
  std::vector<Header> headers;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t textEnd = pos;
    while (textEnd < bytes.size() && bytes[textEnd] != '\n' && bytes[textEnd] != '\r') ++textEnd;
    size_t end = textEnd;
    if (end < bytes.size()) {
      ++end;
      if (bytes[textEnd] == '\r' && end < bytes.size() && bytes[end] == '\n') ++end;
    }
    std::string text = bytes.substr(pos, textEnd - pos);
    text = Trim(text.substr(0, text.find('\0')));
    const size_t close = text.find(']');
    if (!text.empty() && text[0] == '[' && close != std::string::npos) {
      headers.push_back({pos, Trim(text.substr(1, close - 1))});
    }
    pos = end;
  }
  return headers;
}

Entries ReadSection(const std::string& bytes, const std::string& section) {
  const std::string list = platform::ProfileSectionList(bytes, section);
  // A complete list: ends in a NUL, and no entry is empty (that would end it early).
  FUZZ_CHECK(!list.empty() && list.back() == '\0');
  FUZZ_CHECK(list.find(std::string("\0\0", 2)) == std::string::npos ||
             list.find(std::string("\0\0", 2)) == list.size() - 2);
  FUZZ_CHECK(list.find_first_of("\r\n") == std::string::npos);
  return SplitSectionList(list.data(), list.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const size_t sectionLength = in.U8() % 32;
  const size_t keyLength = in.U8() % 32;
  const size_t valueLength = in.U8() % 64;
  const std::string section = in.Text(sectionLength);
  const std::string key = in.Text(keyLength);
  const std::string value = in.Text(valueLength);
  const std::string file = in.RestAsText();

  const std::string written = platform::ProfileSetString(file, section, key, value);
  if (!Acceptable(section, key, value)) {
    FUZZ_CHECK(written == file);
    return 0;
  }

  // Every other section reads as before, and only the bytes of the first section of this
  // name (or, without one, the end of the file) change.
  const std::vector<Header> headers = Headers(file);
  size_t target = headers.size();
  for (size_t i = 0; i < headers.size(); ++i) {
    if (platform::EqualIgnoringAsciiCase(headers[i].name, Trim(section))) {
      target = i;
      break;
    }
  }
  if (target == headers.size()) {
    FUZZ_CHECK(written.compare(0, file.size(), file) == 0);
  } else {
    const size_t prefix = headers[target].begin;
    const size_t suffix = target + 1 < headers.size() ? file.size() - headers[target + 1].begin : 0;
    FUZZ_CHECK(written.size() >= prefix + suffix);
    FUZZ_CHECK(written.compare(0, prefix, file, 0, prefix) == 0);
    FUZZ_CHECK(
        written.compare(written.size() - suffix, suffix, file, file.size() - suffix, suffix) == 0);
  }
  for (size_t i = 0; i < headers.size() && i < 16; ++i) {
    if (platform::EqualIgnoringAsciiCase(headers[i].name, Trim(section))) continue;
    FUZZ_CHECK(ReadSection(written, headers[i].name) == ReadSection(file, headers[i].name));
  }

  // The section reads back with the key set: every entry of that key now holds the value,
  // or the entry was added behind the others; nothing else in it changed.
  const std::pair<std::string, std::string> entry(Trim(key), Trim(value));
  Entries expected = ReadSection(file, section);
  bool replaced = false;
  for (auto& old : expected) {
    if (platform::EqualIgnoringAsciiCase(old.first, entry.first)) {
      old = entry;
      replaced = true;
    }
  }
  if (!replaced) expected.push_back(entry);
  FUZZ_CHECK(ReadSection(written, section) == expected);

  // Writing the same again changes nothing (the file is then left alone on disk).
  FUZZ_CHECK(platform::ProfileSetString(written, section, key, value) == written);
  return 0;
}
