// The three registry calls over the Wine prefix's machine registry file ($WINEPREFIX/system.reg).
// A running wineserver rewrites that file from its own memory, so a key added here while
// Wine runs may be lost again; the program only ever adds one empty key, so that is harmless.
#include "platform/registry.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

#include "platform/ascii.h"
#include "platform/file_bytes.h"
#include "platform/file_replace.h"
#include "platform/win_path.h"

// Values of one opened key, read once when the key is opened.
struct RegistryKeyHandle {
  std::map<std::string, platform::RegistryValue> values;
};

namespace {

constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr unsigned long REG_CREATED_NEW_KEY = 1;
constexpr unsigned long REG_OPENED_EXISTING_KEY = 2;

RegistryKeyHandle g_machineRoot;

// Handles given out and not yet closed. A handle is looked up here before use, so a stale
// or foreign handle gives ERROR_INVALID_HANDLE instead of touching freed memory.
std::mutex g_handlesLock;
std::set<HKEY> g_handles;

}  // namespace

HKEY const HKEY_LOCAL_MACHINE = &g_machineRoot;

long RegCreateKeyExA(HKEY root, const char* subKey, unsigned long /*reserved*/, char* /*keyClass*/,
                     unsigned long /*options*/, unsigned long /*access*/,
                     void* /*securityAttributes*/, HKEY* result, unsigned long* disposition) {
  if (root != HKEY_LOCAL_MACHINE) return ERROR_INVALID_HANDLE;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;

  const std::string prefix = platform::WinePrefix();
  if (prefix.empty()) return ERROR_FILE_NOT_FOUND;
  const std::string path = prefix + "/system.reg";
  std::string text;
  if (!platform::ReadFileBytes(path, text)) return ERROR_FILE_NOT_FOUND;
  platform::RegistryFile file = platform::ParseRegistryFile(text);
  // Whatever lies there is no registry Wine would load; it is not ours to append to.
  if (!file.valid) return ERROR_FILE_NOT_FOUND;

  auto handle = std::make_unique<RegistryKeyHandle>();
  unsigned long created = REG_OPENED_EXISTING_KEY;
  const std::string name = subKey == nullptr ? std::string() : std::string(subKey);
  // An empty sub-key opens the root itself, which holds no values in the file.
  if (!name.empty()) {
    int index = file.FindKey(platform::MachineKeyName(name, file.win64));
    if (index < 0) {
      // The key is added to the file as the write finds it, read again through the one
      // descriptor that was checked: never to bytes that a name swapped since led to.
      platform::RewrittenFile target;
      if (target.Open(path) != platform::WriteTarget::kRegular || !target.Read(text)) {
        return ERROR_ACCESS_DENIED;
      }
      file = platform::ParseRegistryFile(text);
      if (!file.valid) return ERROR_FILE_NOT_FOUND;
      const std::string fileKey = platform::MachineKeyName(name, file.win64);
      index = file.FindKey(fileKey);
      if (index < 0) {
        const std::string updated =
            platform::AppendEmptyKey(text, fileKey, static_cast<long long>(std::time(nullptr)));
        if (!target.Replace(updated)) return ERROR_ACCESS_DENIED;
        created = REG_CREATED_NEW_KEY;
      }
    }
    if (index >= 0) handle->values = file.keyValues[static_cast<size_t>(index)];
  }

  HKEY key = handle.release();
  {
    std::lock_guard<std::mutex> lock(g_handlesLock);
    g_handles.insert(key);
  }
  *result = key;
  if (disposition != nullptr) *disposition = created;
  return ERROR_SUCCESS;
}

long RegQueryValueExA(HKEY key, const char* valueName, unsigned long* /*reserved*/,
                      unsigned long* type, unsigned char* data, unsigned long* dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_handlesLock);
  if (g_handles.count(key) == 0) return ERROR_INVALID_HANDLE;

  const std::string name =
      (valueName == nullptr || *valueName == '\0') ? std::string("@") : platform::AsciiLower(valueName);
  const auto found = key->values.find(name);
  if (found == key->values.end()) return ERROR_FILE_NOT_FOUND;
  const platform::RegistryValue& value = found->second;

  if (type != nullptr) *type = value.type;
  if (dataSize == nullptr) return ERROR_SUCCESS;
  const unsigned long needed = static_cast<unsigned long>(value.data.size());
  const unsigned long room = *dataSize;
  *dataSize = needed;
  if (data == nullptr) return ERROR_SUCCESS;
  if (needed > room) return ERROR_MORE_DATA;
  if (needed > 0) std::memcpy(data, value.data.data(), needed);
  return ERROR_SUCCESS;
}

long RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> lock(g_handlesLock);
  if (g_handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}
