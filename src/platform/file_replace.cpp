// Replacing a file's content while it keeps its owner, group and mode.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// Root may write any file, but a file without a single write bit is one the player marked
// read-only, and it stays as it is.
bool MayWrite(const std::string& path, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The content is written over the old one from its start and the rest cut off; the file
// keeps its inode, owner and mode. Not atomic: used only where no new file can be made.
bool RewriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (ok) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// A refusal by the folder (no write right, or a sticky folder that protects another
// user's file) rather than a fault of the disk.
bool FolderRefused(int error) { return error == EACCES || error == EPERM; }

// Gives the open temporary file the owner, group and mode of the file it replaces. The
// owner goes first: a change of owner may clear the set-id bits, which the mode then sets.
bool TakeOver(int fd, const struct stat& original) {
  struct stat own;
  if (::fstat(fd, &own) != 0) return false;
  if ((own.st_uid != original.st_uid || own.st_gid != original.st_gid) &&
      ::fchown(fd, original.st_uid, original.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, original.st_mode & 07777) == 0;
}

bool GiveToFolderOwner(int fd, const std::string& folder) {
  struct stat dir;
  return ::stat(folder.c_str(), &dir) == 0 && ::fchown(fd, dir.st_uid, dir.st_gid) == 0;
}

void SyncFolder(const std::string& folder) {
  // The rename is made durable by syncing the folder; a failure here does not undo it.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace

bool ReplaceFileBytes(const std::string& nativePath, const std::string& bytes) {
  std::string target = nativePath;
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) return false;
    target = real;
    std::free(real);
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return false;
  if (exists && !MayWrite(target, st)) return false;

  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                ? std::string("/")
                                                         : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  // A new file gets 0666 under the umask like any new file; a replacement is opened to the
  // owner alone until it has the mode of the file it replaces.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + base + ".tmp" + std::to_string(::getpid()) + "_" +
           std::to_string(attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) {
      return exists && FolderRefused(errno) && RewriteInPlace(target, bytes);
    }
  }
  if (fd < 0) return false;

  if (exists && !TakeOver(fd, st)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return RewriteInPlace(target, bytes);
  }
  // Made by root in a player's folder, a new file would shut the player out of the next
  // save; so it goes to the owner of the folder it is made in. Should that fail, the file is
  // still written, as root's.
  if (!exists && ::geteuid() == 0) GiveToFolderOwner(fd, folder);
  bool ok = WriteAll(fd, bytes);
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return exists && FolderRefused(error) && RewriteInPlace(target, bytes);
  }
  SyncFolder(folder);
  return true;
}

}  // namespace platform
