// Splits an INI section list (NUL-ended entries, then one more NUL) into keys and values.
#pragma once

#include <string>
#include <utility>
#include <vector>

// An entry splits at its first "=": key before, value after (later "=" stay in the value).
// An entry without "=" gives the whole entry as key and as value.
std::pair<std::string, std::string> SplitIniEntry(const std::string& entry);

// Walks `list` from its start to the empty entry that ends it, never past `size` bytes.
std::vector<std::pair<std::string, std::string>> SplitSectionList(const char* list, size_t size);

// The whole section list of `section` in `fileName` (Windows form), read with a buffer that
// starts at 1024 bytes and grows by 1024 while the read reports size - 2 (list cut short).
// `reads` (optional) receives the number of reads it took.
std::string ReadWholeSection(const std::string& section, const std::string& fileName,
                             int* reads = nullptr);
