// Replacing a file's content while it keeps its owner, group and mode.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/file_bytes.h"
#include "platform/trace_sink.h"

namespace platform {

namespace {

// Writes bytes [from, bytes.size()) at their own offsets. Returns 0 or the errno.
int PutFrom(int fd, const std::string& bytes, size_t from) {
  size_t done = from;
  while (done < bytes.size()) {
    const ssize_t put =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;
    done += static_cast<size_t>(put);
  }
  return 0;
}

// The system's reason in its own words ("No space left on device").
std::string Reason(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

// The kernel's own limit on links in one lookup.
constexpr int kMaxLinks = 40;

// The names of a path, without the empty ones and ".": "a//./b/" gives a, b.
std::deque<std::string> SplitNames(const std::string& path) {
  std::deque<std::string> names;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(pos, end - pos);
    if (!name.empty() && name != ".") names.push_back(name);
    pos = end + 1;
  }
  return names;
}

// The part of a path walked so far: no name in it is a link, so ".." can be taken off by
// name and means what the kernel means by it.
struct WalkedPath {
  bool absolute = false;
  std::vector<std::string> names;

  std::string Text() const {
    if (names.empty()) return absolute ? "/" : ".";
    std::string text = absolute ? "" : ".";
    for (const std::string& name : names) text += "/" + name;
    return text;
  }
  std::string Child(const std::string& name) const {
    return (absolute && names.empty() ? std::string() : Text()) + "/" + name;
  }
  void Up() {
    if (!names.empty() && names.back() != "..") {
      names.pop_back();
    } else if (!absolute) {
      names.push_back("..");  // above the working folder: the kernel walks it
    }
  }
};

// fs.protected_symlinks: a link in a sticky folder that everyone may write is followed only
// by its owner, or when it belongs to the folder's owner.
bool KernelWouldFollow(const struct stat& link, const std::string& folder) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0) return false;
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return dir.st_uid == link.st_uid;
}

bool ReadLinkText(const std::string& path, std::string& text) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (got < 0) return false;
    if (static_cast<size_t>(got) < buffer.size()) {
      text.assign(buffer.data(), static_cast<size_t>(got));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Root may write any file, but a file without a single write bit is one the player marked
// read-only, and it stays as it is. Returns 0 or the reason why not.
int WriteRefusal(const std::string& path, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                        : errno;
}

// A size limit (ulimit -f) would stop a write half-way, and its signal end the program there:
// a content beyond it cannot be stored at all.
int SizeRefusal(size_t size) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<rlim_t>(size) > limit.rlim_cur ? EFBIG : 0;
}

// Writes `bytes` over the whole content of `fd` so that a failure at any step before the
// last leaves the old content as it was. Returns 0 or the errno.
int WriteOver(int fd, const std::string& bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  const off_t oldSize = st.st_size;
  const off_t newSize = static_cast<off_t>(bytes.size());
  // Every block the new content needs is reserved before a byte of the old content is
  // overwritten; beyond the old end without changing the length, so that until the write the
  // file reads as before, after a crash too. A full disk fails here.
  if (newSize > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    // A file system without reservations (ext2, some network file systems): the part beyond
    // the old end is written first, and should it not fit, the file is cut back to its old
    // length.
    if (newSize > oldSize) {
      int error = PutFrom(fd, bytes, static_cast<size_t>(oldSize));
      if (error == 0 && ::fsync(fd) != 0) error = errno;
      if (error != 0) {
        ::ftruncate(fd, oldSize);
        return error;
      }
    }
  }
  if (const int error = PutFrom(fd, bytes, 0)) return error;
  if (::fsync(fd) != 0) return errno;
  // Only now that the new content is stored is the rest of the old one cut off.
  if (newSize < oldSize && (::ftruncate(fd, newSize) != 0 || ::fsync(fd) != 0)) return errno;
  return 0;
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

WriteTarget FindWriteTarget(const std::string& nativePath, std::string& resolved,
                            struct stat* checked) {
  resolved.clear();
  if (nativePath.empty()) {
    errno = ENOENT;
    return WriteTarget::kFailed;
  }
  WalkedPath walked;
  walked.absolute = nativePath[0] == '/';
  std::deque<std::string> rest = SplitNames(nativePath);
  int links = 0;
  bool lastNameFromLink = false;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == "..") {
      walked.Up();
      continue;
    }
    const std::string here = walked.Child(name);
    struct stat st;
    if (::lstat(here.c_str(), &st) != 0) {
      // A missing last name is the file to make; a link whose target is missing is not
      // followed to make one.
      if (errno != ENOENT || !rest.empty() || lastNameFromLink) return WriteTarget::kFailed;
      walked.names.push_back(name);
      resolved = walked.Text();
      return WriteTarget::kMissing;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        errno = ELOOP;
        return WriteTarget::kFailed;
      }
      if (!KernelWouldFollow(st, walked.Text())) {
        TraceMessage("Left alone : " + here + " : a link that another user put in a shared folder");
        errno = EACCES;
        return WriteTarget::kLeftAlone;
      }
      std::string target;
      if (!ReadLinkText(here, target)) return WriteTarget::kFailed;
      if (target.empty()) {
        errno = ENOENT;
        return WriteTarget::kFailed;
      }
      if (target[0] == '/') {
        walked.absolute = true;
        walked.names.clear();
      }
      if (rest.empty()) lastNameFromLink = true;
      const std::deque<std::string> more = SplitNames(target);
      rest.insert(rest.begin(), more.begin(), more.end());
      continue;
    }
    if (!rest.empty() && !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return WriteTarget::kFailed;
    }
    walked.names.push_back(name);
  }
  resolved = walked.Text();
  struct stat st;
  if (::lstat(resolved.c_str(), &st) != 0) return WriteTarget::kFailed;
  if (!S_ISREG(st.st_mode)) {
    TraceMessage("Left alone : " + nativePath + " : not a regular file");
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return WriteTarget::kLeftAlone;
  }
  if (checked != nullptr) *checked = st;
  return WriteTarget::kRegular;
}

int OpenCheckedFile(const std::string& path, const struct stat& checked, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_dev != checked.st_dev || st.st_ino != checked.st_ino) {
    error = ESTALE;
  } else {
    // A regular file is read and written in the ordinary blocking way (a network file system
    // may honour the flag and answer EAGAIN).
    const int flagsNow = ::fcntl(fd, F_GETFL);
    if (flagsNow < 0 || ::fcntl(fd, F_SETFL, flagsNow & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

RewrittenFile::~RewrittenFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RewrittenFile::Fail(int error) {
  TraceMessage("Not saved : " + name_ + " : " + Reason(error));
  return false;
}

WriteTarget RewrittenFile::Open(const std::string& nativePath) {
  name_ = nativePath;
  struct stat checked;
  const WriteTarget found = FindWriteTarget(nativePath, path_, &checked);
  if (found == WriteTarget::kFailed) Fail(errno);
  if (found != WriteTarget::kRegular) return found;
  // The file is opened right after its check and must still be the file checked: what is
  // read is then what was checked, even for a program run as root in a folder that another
  // user may change.
  fd_ = OpenCheckedFile(path_, checked, O_RDONLY);
  if (fd_ < 0 || ::fstat(fd_, &st_) != 0) {
    Fail(errno);
    return WriteTarget::kFailed;
  }
  return WriteTarget::kRegular;
}

bool RewrittenFile::Read(std::string& bytes) {
  bytes.clear();
  if (fd_ < 0) return true;
  return ReadToEnd(fd_, bytes) || Fail(errno);
}

// Not atomic: used only where no new file can be made or handed back. The file written is the
// one that was read, reached again by its name and checked once more.
bool RewrittenFile::RewriteInPlace(const std::string& bytes) {
  const int fd = OpenCheckedFile(path_, st_, O_WRONLY);
  if (fd < 0) return Fail(errno);
  int error = WriteOver(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error == 0 || Fail(error);
}

bool RewrittenFile::Replace(const std::string& bytes) {
  const bool exists = fd_ >= 0;
  if (exists) {
    if (const int error = WriteRefusal(path_, st_)) return Fail(error);
  }
  if (const int error = SizeRefusal(bytes.size())) return Fail(error);

  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                ? std::string("/")
                                                         : path_.substr(0, slash);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);

  // A new file gets 0666 under the umask like any new file; a replacement is opened to the
  // owner alone until it has the mode of the file it replaces.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + base + ".tmp" + std::to_string(::getpid()) + "_" +
           std::to_string(attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) {
      const int error = errno;
      return exists && FolderRefused(error) ? RewriteInPlace(bytes) : Fail(error);
    }
  }
  if (fd < 0) return Fail(EEXIST);

  if (exists && !TakeOver(fd, st_)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return RewriteInPlace(bytes);
  }
  // Made by root in a player's folder, a new file would shut the player out of the next
  // save; so it goes to the owner of the folder it is made in. Should that fail, the file is
  // still written, as root's.
  if (!exists && ::geteuid() == 0) GiveToFolderOwner(fd, folder);
  int error = PutFrom(fd, bytes, 0);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return Fail(error);
  }
  // The rename replaces whatever the name holds now and never follows a link there; the
  // content is the checked file's, with its owner and mode.
  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    return exists && FolderRefused(error) ? RewriteInPlace(bytes) : Fail(error);
  }
  SyncFolder(folder);
  return true;
}

int OpenEmptiedForWriting(const std::string& nativePath) {
  std::string target;
  const WriteTarget found = FindWriteTarget(nativePath, target);
  if (found != WriteTarget::kRegular && found != WriteTarget::kMissing) return -1;
  // O_NOFOLLOW: a link put in place of the checked name since is not followed. The file is
  // emptied only once it is known to be the regular file that was checked.
  const int fd = ::open(target.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  int flags = -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = ::fcntl(fd, F_GETFL)) < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace platform
