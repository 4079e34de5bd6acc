// Replaces the whole content of a file the player may write: the file stays the player's, a
// read-only file is refused, and a crash never leaves half a file.
#pragma once

#include <string>

namespace platform {

// Makes `bytes` the whole content of `nativePath` (a symlink's target is written).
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
// - Anything that is not a regular file is left alone and the call fails.
bool ReplaceFileBytes(const std::string& nativePath, const std::string& bytes);

}  // namespace platform
