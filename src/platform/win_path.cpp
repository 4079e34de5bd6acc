// Windows-form file names to native paths: drive letters through the Wine prefix, and
// letter case ignored the way Windows file systems ignore it.
#include "platform/win_path.h"

#include "platform/ascii.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool EntryExists(const std::string& path) {
  struct stat st;
  // lstat: an entry that is a symlink exists in its folder even when its target does not.
  return ::lstat(path.c_str(), &st) == 0;
}

// The name in `folder` that equals `name` ignoring ASCII case. Several can exist on a
// case-sensitive file system; the smallest in byte order is taken, so the choice does not
// depend on the order in which the file system lists its entries.
bool FindIgnoringCase(const std::string& folder, const std::string& name, std::string* found) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!EqualIgnoringAsciiCase(candidate, name)) continue;
    if (!any || candidate < *found) *found = candidate;
    any = true;
  }
  ::closedir(dir);
  return any;
}

}  // namespace

std::string WinePrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix != nullptr && *prefix != '\0') return prefix;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.wine";
  // Without HOME (a bare service environment) the password database still knows it.
  if (const struct passwd* pw = ::getpwuid(::getuid())) {
    if (pw->pw_dir != nullptr) return std::string(pw->pw_dir) + "/.wine";
  }
  return "/.wine";
}

// "X:" alone is taken as the drive's root. "X:name" (relative to the drive's current
// folder on Windows) has no meaning here and keeps its shape like any other name.
std::string ConvertWindowsPath(const std::string& windowsPath, const std::string& winePrefix) {
  std::string rest = windowsPath;
  std::string head;
  const bool hasDrive = windowsPath.size() >= 2 && IsAsciiLetter(windowsPath[0]) &&
                        windowsPath[1] == ':' &&
                        (windowsPath.size() == 2 || windowsPath[2] == '\\' || windowsPath[2] == '/');
  if (hasDrive) {
    std::string prefix = winePrefix;
    // A prefix given with a trailing slash would otherwise double the separator.
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (prefix == "/") prefix.clear();
    head = prefix + "/dosdevices/" + AsciiLower(windowsPath[0]) + ":/";
    rest = windowsPath.size() > 3 ? windowsPath.substr(3) : std::string();
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return head + rest;
}

// The path is walked name by name, keeping every run of separators exactly as given
// ("a//b", a trailing "/"), so the result differs from the input only in the letter case
// of names. "." and ".." are left to the kernel: every lookup uses the text built so far,
// so ".." after a symlink means what it will mean when the file is opened.
std::string ResolveIgnoringCase(const std::string& nativePath) {
  if (nativePath.empty()) return nativePath;
  struct stat st;
  if (::stat(nativePath.c_str(), &st) == 0) return nativePath;

  std::string resolved;
  size_t pos = 0;
  while (pos < nativePath.size()) {
    const size_t nameEnd = nativePath.find('/', pos);
    const size_t end = nameEnd == std::string::npos ? nativePath.size() : nameEnd;
    if (end == pos) {  // a separator
      resolved += '/';
      ++pos;
      continue;
    }
    const std::string name = nativePath.substr(pos, end - pos);
    const std::string folder = resolved.empty() ? std::string(".") : resolved;
    std::string match;
    if (name == "." || name == ".." || EntryExists(resolved + name)) {
      resolved += name;
    } else if (FindIgnoringCase(folder, name, &match)) {
      resolved += match;
    } else {
      // Nothing to match: the rest stays as given, so opening it fails the ordinary way
      // and a file that is about to be created gets the name the program asked for.
      resolved += nativePath.substr(pos);
      return resolved;
    }
    pos = end;
  }
  return resolved;
}

std::string NativePath(const std::string& windowsPath) {
  return ResolveIgnoringCase(ConvertWindowsPath(windowsPath, WinePrefix()));
}

}  // namespace platform
