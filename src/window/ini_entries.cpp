// Splits an INI section list (NUL-ended entries, then one more NUL) into keys and values.
#include "window/ini_entries.h"

#include <cstring>
#include <vector>

#include "platform/profile.h"

std::pair<std::string, std::string> SplitIniEntry(const std::string& entry) {
  const size_t eq = entry.find('=');
  if (eq == std::string::npos) return {entry, entry};
  return {entry.substr(0, eq), entry.substr(eq + 1)};
}

// A last entry that reaches `size` without its NUL is taken as it stands: a well-formed
// list never has one, and keeping it loses nothing.
std::vector<std::pair<std::string, std::string>> SplitSectionList(const char* list, size_t size) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (list == nullptr) return entries;
  size_t pos = 0;
  while (pos < size && list[pos] != '\0') {
    const void* nul = std::memchr(list + pos, '\0', size - pos);
    const size_t end = nul == nullptr ? size : static_cast<size_t>(static_cast<const char*>(nul) - list);
    entries.push_back(SplitIniEntry(std::string(list + pos, end - pos)));
    pos = end + 1;
  }
  return entries;
}

// A count of size - 2 may mean "cut short" or an exact fit; the two look the same, so the
// section is read again with more room until the count says the list was complete.
std::string ReadWholeSection(const std::string& section, const std::string& fileName, int* reads) {
  const unsigned long step = 1024;
  int attempts = 0;
  for (unsigned long k = 1;; ++k) {
    const unsigned long size = step * k;
    std::vector<char> buffer(size);
    ++attempts;
    const unsigned long count =
        GetPrivateProfileSectionA(section.c_str(), buffer.data(), size, fileName.c_str());
    if (count == size - 2) continue;
    if (reads != nullptr) *reads = attempts;
    // The list is the count's bytes and the final NUL; a count beyond the buffer would be
    // the reader's fault and is held to the buffer.
    const size_t length = count < size ? static_cast<size_t>(count) + 1 : size;
    std::string list(buffer.data(), length);
    list.back() = '\0';
    return list;
  }
}
