// Replaces the whole content of a file the player may write: the file stays the player's, a
// read-only file is refused, and neither a crash nor a full disk leaves half a file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform {

// Where a write to `nativePath` lands. Links are followed name by name the way the kernel
// follows them with fs.protected_symlinks, whatever that setting is here: a link that lies in
// a folder that everyone may write and that has the sticky bit (/tmp, a shared folder) is
// followed only when it belongs to the user the program runs as (effective uid) or to the
// owner of that folder. A program run as root thus never writes through a link that another
// user planted; the player's own links (a settings file kept with the dotfiles, Wine's drive
// links) are followed. A link whose target does not exist is not followed either: no file is
// made through it.
enum class WriteTarget {
  kRegular,    // `resolved` names a regular file, without any link on the way
  kMissing,    // `resolved` names no entry yet; its folder exists
  kLeftAlone,  // a link that is not followed, or not a regular file: one trace line says so
  kFailed,     // a folder on the way is missing, or the links loop
};
// For kRegular, `checked` (when given) receives the file's status as the check saw it.
WriteTarget FindWriteTarget(const std::string& nativePath, std::string& resolved,
                            struct stat* checked = nullptr);

// Opens `path` (a name without links, as FindWriteTarget resolves it) only while it still
// names the regular file that `checked` describes (the same device and inode): a link put in
// its place since is not followed, and another file, a FIFO included, is refused without
// waiting for anything. `flags` is O_RDONLY or O_WRONLY. Returns the descriptor, which blocks
// as usual, or -1 with errno set (ELOOP for a link, ESTALE for another file).
int OpenCheckedFile(const std::string& path, const struct stat& checked, int flags);

// A file that the program reads and then rewrites whole (the settings file, Wine's registry
// file), opened once: the bytes read are those of the file that was checked, and what is
// written replaces that same file.
// - An existing file is replaced through a temporary file beside it and a rename. The
//   temporary file first takes the file's owner, group and mode, so a program run as root
//   does not hand the user's file to root.
// - When the folder takes no new file, or the owner cannot be given back (another user's
//   file that the group may write), the file is rewritten in place instead, through a
//   descriptor checked to reach the file that was read. The space for the new content is
//   reserved before a byte of the old one is overwritten, and the old content's rest is cut
//   off only once the new one is stored: a full disk or a file size limit leaves the old
//   file whole.
// - A file that the user may not write is left as it is. A file without any write permission
//   bit counts as read-only for root too: that is how a player marks a file not to be
//   changed, and a program run as root must respect it.
// - A missing file is created through a temporary file and a rename, with the mode that a
//   new file gets; made by root, it belongs to the folder's owner and group. It is not made
//   when the folder takes no new file.
// - Anything that is not a regular file is left alone; it is never opened, so a FIFO without
//   a reader cannot hold the program up.
// Every failure leaves one trace line: "Left alone : " for what FindWriteTarget leaves alone,
// else "Not saved : ", the file's name as given, " : " and the system's reason.
class RewrittenFile {
 public:
  RewrittenFile() = default;
  ~RewrittenFile();
  RewrittenFile(const RewrittenFile&) = delete;
  RewrittenFile& operator=(const RewrittenFile&) = delete;

  // Finds `nativePath` through FindWriteTarget and opens the regular file found there.
  // kMissing: no file yet, Read gives no bytes and Replace creates it.
  WriteTarget Open(const std::string& nativePath);

  // The whole content of the opened file, read through its descriptor; empty for a missing
  // file. False on a read error.
  bool Read(std::string& bytes);

  // Makes `bytes` the whole content of the opened (or missing) file. False when it could not:
  // the file then keeps its old content (short of a failing disk in the middle of an
  // in-place rewrite).
  bool Replace(const std::string& bytes);

 private:
  bool Fail(int error);
  bool RewriteInPlace(const std::string& bytes);

  std::string name_;  // as the caller names the file, for the trace line
  std::string path_;  // as FindWriteTarget resolved it
  int fd_ = -1;       // the checked file, read-only; -1 for a missing file
  struct stat st_ {};  // of fd_
};

// Opens `nativePath`, found through FindWriteTarget, for writing from its start and emptied,
// as the trace log is opened at every start; a missing file is created with the mode a new
// file gets. What FindWriteTarget leaves alone is not opened at all, so a FIFO cannot hold the
// start-up. Returns the descriptor, or -1 with errno set (EACCES for a link that is not
// followed, EISDIR for a folder, EINVAL for a FIFO, socket or device).
int OpenEmptiedForWriting(const std::string& nativePath);

}  // namespace platform
