// Whole-file reads for the tables the program loads at start-up.
#include "platform/file_bytes.h"

#include <cstdio>

namespace platform {

bool ReadFileBytes(const std::string& nativePath, std::string& bytes) {
  bytes.clear();
  FILE* file = std::fopen(nativePath.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace platform
