// Registry access for the one value the program reads (the game's skin name). The game runs
// under Wine, which keeps its machine registry as a text file in the prefix
// ($WINEPREFIX/system.reg); these calls read and extend that file.
#pragma once

#include <map>
#include <string>
#include <vector>

struct RegistryKeyHandle;
typedef RegistryKeyHandle* HKEY;

extern HKEY const HKEY_LOCAL_MACHINE;

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_MORE_DATA = 234;

constexpr unsigned long REG_OPTION_NON_VOLATILE = 0;
constexpr unsigned long KEY_ALL_ACCESS = 0xF003F;

constexpr unsigned long REG_NONE = 0;
constexpr unsigned long REG_SZ = 1;
constexpr unsigned long REG_EXPAND_SZ = 2;
constexpr unsigned long REG_BINARY = 3;
constexpr unsigned long REG_DWORD = 4;
constexpr unsigned long REG_MULTI_SZ = 7;

// Opens `subKey` under `root` (only HKEY_LOCAL_MACHINE is served), adding it to the file as an
// empty key when it is missing. Fails when there is no prefix or no system.reg, or when the
// file cannot be rewritten; then the file keeps its old content and one trace line says why
// ("Not saved : ", the file, " : ", the system's reason). Class, options, access and
// security are not used: the file holds no such thing for a key.
long RegCreateKeyExA(HKEY root, const char* subKey, unsigned long reserved, char* keyClass,
                     unsigned long options, unsigned long access, void* securityAttributes,
                     HKEY* result, unsigned long* disposition);

// Reads one value, decoded to the bytes the caller works with: strings as UTF-8 text with
// their NUL, DWORDs as 4 little-endian bytes, hex data as bytes.
// ERROR_FILE_NOT_FOUND for a missing value, ERROR_MORE_DATA when *dataSize is too small.
long RegQueryValueExA(HKEY key, const char* valueName, unsigned long* reserved,
                      unsigned long* type, unsigned char* data, unsigned long* dataSize);

long RegCloseKey(HKEY key);

namespace platform {

// One value of a registry file, already decoded to the bytes an ANSI caller receives.
struct RegistryValue {
  unsigned long type = REG_NONE;
  std::string data;
};

// The parsed text of a Wine registry file ("WINE REGISTRY Version 2").
struct RegistryFile {
  bool valid = false;   // header line seen
  bool win64 = false;   // "#arch=win64"
  // Key name as written in the file, unescaped (single backslashes), to its values
  // keyed by value name lower-cased ("@" for the default value).
  std::vector<std::string> keyNames;
  std::vector<std::map<std::string, RegistryValue>> keyValues;

  // Index into keyNames of the key named `name` (ASCII case ignored), or -1.
  int FindKey(const std::string& name) const;
};

RegistryFile ParseRegistryFile(const std::string& text);

// The key name to look up in system.reg for an HKLM sub-key: a 32-bit program's
// "Software\X" lives under "Software\Wow6432Node\X" in a win64 prefix.
std::string MachineKeyName(const std::string& subKey, bool win64);

// The file's bytes with an empty key section appended, every existing byte kept.
std::string AppendEmptyKey(const std::string& text, const std::string& keyName, long long timestamp);

}  // namespace platform
