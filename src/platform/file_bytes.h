// Reads a whole file as bytes, without any conversion.
#pragma once

#include <string>

namespace platform {

enum class FileRead {
  kRead,     // `bytes` holds the whole file
  kMissing,  // no file of that name
  kFailed,   // a folder, a device or a pipe, or a read error
};

// Reads the whole of a regular file. Anything else fails at once, before a byte is read: a
// FIFO or a device never has the program waiting or reading without end. On any outcome but
// kRead, `bytes` is empty.
FileRead ReadWholeFile(const std::string& nativePath, std::string& bytes);

// Reads `fd`, a regular file that the caller opened and checked, from where it stands to its
// end. False on a read error, with errno set and `bytes` empty.
bool ReadToEnd(int fd, std::string& bytes);

// ReadWholeFile for callers to whom a missing file is a failure like any other.
inline bool ReadFileBytes(const std::string& nativePath, std::string& bytes) {
  return ReadWholeFile(nativePath, bytes) == FileRead::kRead;
}

}  // namespace platform
