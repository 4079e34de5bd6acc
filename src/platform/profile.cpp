// INI ("profile") files read and written over their bytes.
//
// How this reader treats the text format:
// - Lines end at CR LF, LF or a lone CR. Every line keeps its own line end when the file is
//   rewritten; an entry that is added ends like the line before it, other added lines take
//   the file's first line end ("\n" in a new file).
// - A section starts at a line whose first non-blank byte is "[" and that holds a "]"; its
//   name is the text between them with blanks trimmed. A "[" line without "]" is an entry.
//   Names compare ignoring ASCII letter case; of two sections with one name the first wins,
//   for reading and for writing, so what is written is what is read back.
// - Inside a section, blank lines and comment lines (first non-blank byte ";") are not
//   entries. An entry with "=" is reported as "key=value", blanks around key and value
//   trimmed; a line without "=" is reported trimmed, unchanged otherwise. Lines before the
//   first section belong to no section.
// - A NUL byte cannot stand inside a NUL-separated list, so a line's text ends at its first
//   NUL; a line that is empty up to it is no entry.
// - Writing a key replaces every entry of the section whose key (the text before "=", or the
//   whole entry without "=") equals it ignoring case, so no older duplicate can win a later
//   read. A new key goes after the last entry of its section, a new section at the end of
//   the file.
// - Text that would change the file's lines or could not be read back is refused: CR, LF or
//   NUL anywhere, "]" in a section name, "=" in a key, a key starting with ";" or "[".
#include "platform/profile.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_bytes.h"
#include "platform/file_replace.h"
#include "platform/win_path.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// One line of the file: [begin, textEnd) is its text, [textEnd, end) its line end.
struct Line {
  size_t begin;
  size_t textEnd;
  size_t end;
};

std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t i = pos;
    while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    size_t end = i;
    if (i < bytes.size()) {
      end = i + 1;
      if (bytes[i] == '\r' && end < bytes.size() && bytes[end] == '\n') ++end;
    }
    lines.push_back({pos, i, end});
    pos = end;
  }
  return lines;
}

enum class LineKind { kOther, kSection, kEntry };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string name;   // section name (kSection)
  std::string entry;  // reported text (kEntry)
  std::string key;    // entry key as it compares (kEntry)
};

ParsedLine ParseLine(const std::string& bytes, const Line& line) {
  std::string text = bytes.substr(line.begin, line.textEnd - line.begin);
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  text = Trim(text);
  ParsedLine parsed;
  if (text.empty() || text[0] == ';') return parsed;
  if (text[0] == '[') {
    const size_t close = text.find(']');
    if (close != std::string::npos) {
      parsed.kind = LineKind::kSection;
      parsed.name = Trim(text.substr(1, close - 1));
      return parsed;
    }
  }
  parsed.kind = LineKind::kEntry;
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    parsed.entry = text;
    parsed.key = text;
  } else {
    parsed.key = Trim(text.substr(0, eq));
    parsed.entry = parsed.key + "=" + Trim(text.substr(eq + 1));
  }
  return parsed;
}

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool AcceptableWrite(const std::string& section, const std::string& key, const std::string& value) {
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) {
    return false;
  }
  if (section.find(']') != std::string::npos) return false;
  if (key.find('=') != std::string::npos) return false;
  const std::string trimmedKey = Trim(key);
  if (!trimmedKey.empty() && (trimmedKey[0] == ';' || trimmedKey[0] == '[')) return false;
  return true;
}

std::string FirstLineEnd(const std::string& bytes, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    if (line.end > line.textEnd) return bytes.substr(line.textEnd, line.end - line.textEnd);
  }
  return "\n";
}

}  // namespace

std::string ProfileSectionList(const std::string& fileBytes, const std::string& section) {
  const std::string name = Trim(section);
  std::string list;
  bool inSection = false;
  for (const Line& line : SplitLines(fileBytes)) {
    const ParsedLine parsed = ParseLine(fileBytes, line);
    if (parsed.kind == LineKind::kSection) {
      if (inSection) break;  // the first section of the name is the one that counts
      inSection = EqualIgnoringAsciiCase(parsed.name, name);
    } else if (parsed.kind == LineKind::kEntry && inSection) {
      list += parsed.entry;
      list += '\0';
    }
  }
  list += '\0';
  return list;
}

std::string ProfileSetString(const std::string& fileBytes, const std::string& section,
                             const std::string& key, const std::string& value) {
  if (!AcceptableWrite(section, key, value)) return fileBytes;
  const std::vector<Line> lines = SplitLines(fileBytes);
  const std::string lineEnd = FirstLineEnd(fileBytes, lines);
  const std::string newEntry = key + "=" + value;

  // Find the first section of the name: its header and its last entry.
  bool found = false;
  bool inSection = false;
  size_t lastLineOfSection = 0;  // header, or the last entry after it
  std::vector<size_t> matches;
  for (size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(fileBytes, lines[i]);
    if (parsed.kind == LineKind::kSection) {
      if (inSection) break;
      if (EqualIgnoringAsciiCase(parsed.name, Trim(section))) {
        found = true;
        inSection = true;
        lastLineOfSection = i;
      }
    } else if (parsed.kind == LineKind::kEntry && inSection) {
      lastLineOfSection = i;
      if (EqualIgnoringAsciiCase(parsed.key, Trim(key))) matches.push_back(i);
    }
  }

  std::string out;
  if (!found) {
    out = fileBytes;
    if (!lines.empty() && lines.back().end == lines.back().textEnd) out += lineEnd;
    out += "[" + section + "]" + lineEnd + newEntry + lineEnd;
    return out;
  }

  size_t next = 0;  // index into matches
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const bool replaced = next < matches.size() && matches[next] == i;
    if (replaced) {
      ++next;
      out += newEntry;
      out.append(fileBytes, line.textEnd, line.end - line.textEnd);
    } else {
      out.append(fileBytes, line.begin, line.end - line.begin);
    }
    if (i == lastLineOfSection && matches.empty()) {
      // The new entry follows the section's last entry and ends like it, so a lone CR can
      // never meet an LF of the next line and merge with it. A last line of the file has no
      // end yet and gets the file's.
      if (line.end == line.textEnd) {
        out += lineEnd;
        out += newEntry + lineEnd;
      } else {
        out += newEntry;
        out.append(fileBytes, line.textEnd, line.end - line.textEnd);
      }
    }
  }
  return out;
}

}  // namespace platform

// A buffer of fewer than two bytes cannot carry the "cut short" sign: size 1 receives the
// empty list and size 0 is not touched; both give 0.
namespace platform {

namespace {

// The last section list read. A caller whose buffer is too small reads the same section
// again and again with a larger buffer; without this, a section of a few megabytes would
// be read and parsed a few thousand times.
struct SectionCache {
  std::mutex lock;
  std::string path;
  std::string section;
  struct stat identity {};
  std::string list;
  bool valid = false;
};

SectionCache& Cache() {
  static SectionCache cache;
  return cache;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::string CachedSectionList(const std::string& path, const std::string& section) {
  SectionCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  struct stat before {};
  const bool known = ::stat(path.c_str(), &before) == 0;
  if (known && cache.valid && cache.path == path && cache.section == section &&
      SameFile(cache.identity, before)) {
    return cache.list;
  }
  std::string bytes;
  std::string list(1, '\0');
  if (ReadWholeFile(path, bytes) == FileRead::kRead) list = ProfileSectionList(bytes, section);
  // Kept only when the file did not change while it was read.
  struct stat after {};
  cache.valid = known && ::stat(path.c_str(), &after) == 0 && SameFile(before, after);
  if (cache.valid) {
    cache.path = path;
    cache.section = section;
    cache.identity = after;
    cache.list = list;
  }
  return list;
}

void ForgetCachedSections() {
  SectionCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.valid = false;
  cache.list.clear();
}

}  // namespace platform

unsigned long GetPrivateProfileSectionA(const char* section, char* buffer, unsigned long size,
                                        const char* fileName) {
  if (buffer == nullptr || size == 0) return 0;
  std::string list(1, '\0');
  if (section != nullptr && fileName != nullptr) {
    list = platform::CachedSectionList(platform::NativePath(fileName), section);
  }
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  const size_t count = list.size() - 1;  // bytes before the final NUL
  if (list.size() <= size) {
    std::memcpy(buffer, list.data(), list.size());
    return static_cast<unsigned long>(count);
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

// A missing section, key or value (which would ask for a delete) is not supported and
// gives false: the program never deletes from its files. A file that exists but cannot be
// read is left alone rather than replaced.
namespace platform {

ProfileWrite WriteProfileString(const char* section, const char* key, const char* value,
                                const char* fileName) {
  if (section == nullptr || key == nullptr || value == nullptr || fileName == nullptr) {
    return ProfileWrite::kFailed;
  }
  if (!AcceptableWrite(section, key, value)) return ProfileWrite::kFailed;
  // The file is found first, links checked, and opened once: neither the read nor the write
  // below follows a link the writer would not follow or opens a FIFO or a device, and the
  // bytes read are those of the file that was checked.
  RewrittenFile file;
  switch (file.Open(NativePath(fileName))) {
    case WriteTarget::kLeftAlone:
      return ProfileWrite::kFileLeftAlone;
    case WriteTarget::kFailed:
      return ProfileWrite::kFileFailed;
    case WriteTarget::kRegular:
    case WriteTarget::kMissing:
      break;
  }
  std::string bytes;
  if (!file.Read(bytes)) return ProfileWrite::kFileFailed;
  const std::string updated = ProfileSetString(bytes, section, key, value);
  if (updated == bytes) return ProfileWrite::kWritten;  // never for a missing file
  ForgetCachedSections();
  return file.Replace(updated) ? ProfileWrite::kWritten : ProfileWrite::kFileFailed;
}

}  // namespace platform

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
  return platform::WriteProfileString(section, key, value, fileName) ==
         platform::ProfileWrite::kWritten;
}
