// Decodes the hotkey list packet (id 0x02B9, 191 bytes) and formats its trace lines.
#pragma once

#include <cstdint>
#include <string>

#include "common/hotkey_list.h"

namespace capture {

constexpr uint16_t kHotkeyListId = 0x02B9;
constexpr int32_t kHotkeyListLength = 191;

// Fills `list` from the first 191 bytes; false (list untouched) when fewer bytes are given.
bool DecodeHotkeyList(const uint8_t* bytes, int32_t length, HotkeyList& list);

// "    k: Flag=t : ID=i : Lv=a" for entry k.
std::string HotkeyEntryLine(int k, const HotkeyListEntry& entry);

}  // namespace capture
