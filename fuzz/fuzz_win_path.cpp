// Fuzzes the Windows-form to native path conversion, and the letter-case resolution over a
// small tree of files that is made once in a temporary folder.
//
// Input: the Wine prefix's length (1 byte, modulo 32), the prefix, then the Windows path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/ascii.h"
#include "platform/win_path.h"

namespace {

std::string g_root;  // the temporary tree, without a trailing "/"

void RemoveTree() {
  if (!g_root.empty()) {
    const std::string command = "rm -rf '" + g_root + "'";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", g_root.c_str());
  }
}

void MakeTree() {
  char folder[] = "/tmp/quillbar_fuzz_win_path_XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  g_root = folder;
  std::atexit(RemoveTree);
  // Two spellings of one folder name, as a case-sensitive file system allows.
  for (const char* dir :
       {"/Data", "/data", "/Data/Texture", "/Data/Texture/Skin", "/Mixed", "/Mixed/CaSe"}) {
    FUZZ_CHECK(::mkdir((g_root + dir).c_str(), 0700) == 0);
  }
  for (const char* file : {"/Data/Texture/Skin/Back.BMP", "/data/readme.txt",
                           "/Mixed/CaSe/File.Ini", "/Quillbar.ini"}) {
    FILE* f = std::fopen((g_root + file).c_str(), "w");
    FUZZ_CHECK(f != nullptr);
    std::fclose(f);
  }
  FUZZ_CHECK(::symlink("Mixed/CaSe", (g_root + "/Link").c_str()) == 0);
}

bool HasDotDot(const std::string& path) {
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t slash = path.find('/', pos);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (path.compare(pos, end - pos, "..") == 0) return true;
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return false;
}

std::string Backslashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeTree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const std::string prefix = in.Text(in.U8() % 32);
  const std::string path = in.RestAsText();
  if (path.size() > 512) return 0;

  const std::string native = platform::ConvertWindowsPath(path, prefix);
  const bool letter = path.size() >= 2 &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  const bool drive =
      letter && path[1] == ':' && (path.size() == 2 || path[2] == '\\' || path[2] == '/');
  if (!drive) {
    FUZZ_CHECK(native == Backslashes(path));
  } else {
    std::string root = prefix;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") root.clear();
    const std::string head = root + "/dosdevices/" + platform::AsciiLower(path[0]) + ":/";
    FUZZ_CHECK(native == head + Backslashes(path.size() > 3 ? path.substr(3) : std::string()));
  }

  // Resolution inside the tree: only the letter case of names may change, a path that exists
  // as given is kept, and resolving the result again changes nothing.
  const std::string relative = Backslashes(path);
  if (relative.size() > 128 || HasDotDot(relative)) return 0;
  const std::string given = g_root + "/" + relative;
  const std::string resolved = platform::ResolveIgnoringCase(given);
  FUZZ_CHECK(platform::EqualIgnoringAsciiCase(resolved, given));
  FUZZ_CHECK(resolved.compare(0, g_root.size(), g_root) == 0);
  struct stat st;
  if (::stat(given.c_str(), &st) == 0) FUZZ_CHECK(resolved == given);
  FUZZ_CHECK(platform::ResolveIgnoringCase(resolved) == resolved);
  return 0;
}
