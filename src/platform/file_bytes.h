// Reads a whole file as bytes, without any conversion.
#pragma once

#include <string>

namespace platform {

// False when the file cannot be opened or read; `bytes` then holds nothing.
bool ReadFileBytes(const std::string& nativePath, std::string& bytes);

}  // namespace platform
