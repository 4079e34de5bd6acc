// One decoded hotkey list: the 27 entries of the player's hotkey bar, entry k for slot k.
#pragma once

#include <cstdint>

constexpr int kHotkeySlotCount = 27;

struct HotkeyListEntry {
  uint8_t type = 0;    // 0 item, 1 skill; other values carried unchanged
  int32_t id = 0;      // 0 marks an empty slot
  int16_t amount = 0;  // item count or skill level
};

struct HotkeyList {
  HotkeyListEntry entries[kHotkeySlotCount];
};
