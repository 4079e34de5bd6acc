// Replaces the whole content of a file the player may write: the file stays the player's, a
// read-only file is refused, and a crash never leaves half a file.
#pragma once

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
WriteTarget FindWriteTarget(const std::string& nativePath, std::string& resolved);

// Makes `bytes` the whole content of `nativePath`, reached through FindWriteTarget: a link is
// followed only where the kernel would, and what is left alone is not written.
// - An existing file is replaced through a temporary file beside it and a rename. The
//   temporary file first takes the file's owner, group and mode, so a program run as root
//   does not hand the user's file to root.
// - When the folder takes no new file, or the owner cannot be given back (another user's
//   file that the group may write), the file is rewritten in place instead.
// - A file that the user may not write is left as it is and the call fails. A file without
//   any write permission bit counts as read-only for root too: that is how a player marks a
//   file not to be changed, and a program run as root must respect it.
// - A missing file is created through a temporary file and a rename, with the mode that a
//   new file gets; made by root, it belongs to the folder's owner and group. The call fails
//   when the folder takes no new file.
// - Anything that is not a regular file is left alone and the call fails; the file is never
//   opened, so a FIFO without a reader cannot hold the program up.
bool ReplaceFileBytes(const std::string& nativePath, const std::string& bytes);

// Opens `nativePath`, found through FindWriteTarget, for writing from its start and emptied,
// as the trace log is opened at every start; a missing file is created with the mode a new
// file gets. What FindWriteTarget leaves alone is not opened at all, so a FIFO cannot hold the
// start-up. Returns the descriptor, or -1 with errno set (EACCES for a link that is not
// followed, EISDIR for a folder, EINVAL for a FIFO, socket or device).
int OpenEmptiedForWriting(const std::string& nativePath);

}  // namespace platform
