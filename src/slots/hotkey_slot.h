// One of the bar's 27 slots: the entry that reached it last and the icon that belongs to it.
#pragma once

#include <cstdint>

#include <wx/bitmap.h>

#include "common/key_value_map.h"

class wxDC;

class HotkeySlot {
 public:
  HotkeySlot(int32_t index, KeyValueMap& skillIconNames);

  HotkeySlot(const HotkeySlot&) = delete;
  HotkeySlot& operator=(const HotkeySlot&) = delete;

  // Stores the entry and loads its icon, falling back to ".\no_image.bmp"; false only when
  // neither could be loaded.
  bool SetContent(int32_t type, int32_t id, int32_t amount);

  // Draws the icon, a skill's level and the key label into the slot's cell.
  bool Draw(wxDC& dc);

  // The cell's top-left corner in the bar for a slot index: slots 0-8 are the bottom row,
  // 9-17 the top row, 18-26 the middle row.
  static int DisplayPosition(int32_t index);
  static wxPoint CellOrigin(int32_t index);

 private:
  friend class HotkeySlotTestAccess;

  KeyValueMap& m_skillIconNames;  // the window's table; read for skills only
  int32_t m_id = 0;
  int32_t m_amount = 0;
  int32_t m_type = 0;
  int32_t m_index;
  bool m_hasIcon = false;
  wxBitmap m_icon;  // invalid when the slot has no icon
};
