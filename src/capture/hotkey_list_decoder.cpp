// Decodes the hotkey list packet and formats one trace line per entry.
#include "capture/hotkey_list_decoder.h"

#include <cstdio>

#include "common/byte_reader.h"

namespace capture {

namespace {

constexpr size_t kFirstEntryOffset = 2;  // behind the packet id
constexpr size_t kEntrySize = 7;         // type (1), id (4), amount (2)

}  // namespace

bool DecodeHotkeyList(const uint8_t* bytes, int32_t length, HotkeyList& list) {
  if (bytes == nullptr || length < kHotkeyListLength) return false;
  // The table may give the packet more than 191 bytes; only the first 191 are the list.
  const size_t size = static_cast<size_t>(kHotkeyListLength);

  HotkeyList decoded;
  for (int k = 0; k < kHotkeySlotCount; ++k) {
    const size_t offset = kFirstEntryOffset + kEntrySize * static_cast<size_t>(k);
    uint8_t type = 0;
    uint32_t id = 0;
    uint16_t amount = 0;
    if (!ReadU8(bytes, size, offset, type) || !ReadLE32(bytes, size, offset + 1, id) ||
        !ReadLE16(bytes, size, offset + 5, amount)) {
      return false;
    }
    decoded.entries[k].type = type;
    decoded.entries[k].id = static_cast<int32_t>(id);
    decoded.entries[k].amount = static_cast<int16_t>(amount);
  }
  list = decoded;
  return true;
}

std::string HotkeyEntryLine(int k, const HotkeyListEntry& entry) {
  char line[80];
  std::snprintf(line, sizeof line, "    %d: Flag=%d : ID=%d : Lv=%d", k,
                static_cast<int>(entry.type), static_cast<int>(entry.id),
                static_cast<int>(entry.amount));
  return line;
}

}  // namespace capture
