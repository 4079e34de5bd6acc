// Whole-file reads: the tables and bitmaps loaded at start-up, the settings file and the
// registry file.
#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ReadToEnd(int fd, std::string& bytes) {
  bytes.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return false;
    }
    if (got == 0) return true;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

FileRead ReadWholeFile(const std::string& nativePath, std::string& bytes) {
  bytes.clear();
  // A device is not even opened where the name shows it: opening one can do things of its
  // own. The open cannot wait (a FIFO without a writer would wait for ever) and the check
  // is repeated on what was opened, in case the name changed in between.
  struct stat st;
  if (::stat(nativePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FileRead::kFailed;
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileRead::kFailed;
  }
  // A regular file is read in the ordinary blocking way (a network file system may honour the
  // flag and answer EAGAIN).
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return FileRead::kFailed;
  }
  if (!ReadToEnd(fd, bytes)) {
    ::close(fd);
    return FileRead::kFailed;
  }
  ::close(fd);
  return FileRead::kRead;
}

}  // namespace platform
