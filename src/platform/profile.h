// INI ("profile") file access with the contract the settings code relies on: the
// NUL-separated section list and single-key writes, over the settings and table files that
// the game's tools write.
#pragma once

#include <string>

// Fills `buffer` with the entries of `section` in `fileName` ("key=value" texts, each ended
// by a NUL, the list ended by one more NUL) and returns the bytes placed before the final
// NUL. A list that does not fit is cut short, still ends in two NULs, and the result is
// size - 2. A missing file or section gives the empty list (a single NUL) and 0.
// Section names match ignoring ASCII case. File names are in Windows form.
unsigned long GetPrivateProfileSectionA(const char* section, char* buffer, unsigned long size,
                                        const char* fileName);

// Sets `key` in `section` of `fileName` to `value`, creating the file and the section when
// they are missing and leaving every other line byte for byte as it was. Section and key
// names match ignoring ASCII case. The file is written through platform::RewrittenFile:
// atomically where it can be, keeping its owner and mode, never when it is read-only, never
// through another user's link in a shared folder, never when it is not a regular file, and
// never cut short for lack of space; a file that is not saved leaves one trace line.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

namespace platform {

enum class ProfileWrite {
  kWritten,
  kFailed,         // a missing argument, or text the file cannot hold; nothing traced
  kFileLeftAlone,  // a link the writer does not follow, or not a regular file; traced once
  kFileFailed,     // the file could not be read or written, and keeps its old content;
                   // traced once with the system's reason
};

// WritePrivateProfileStringA with the reason of a failure: a caller that writes several keys
// stops at kFileLeftAlone or kFileFailed, which every further key of that file would meet
// again.
ProfileWrite WriteProfileString(const char* section, const char* key, const char* value,
                                const char* fileName);

// Pure core of the two calls above, over the file's bytes.
// The whole section list (entries each ended by NUL, then the final NUL).
std::string ProfileSectionList(const std::string& fileBytes, const std::string& section);
// The file's bytes after setting one key.
std::string ProfileSetString(const std::string& fileBytes, const std::string& section,
                             const std::string& key, const std::string& value);

}  // namespace platform
