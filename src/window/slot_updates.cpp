// The window's way into its slots: one entry at a time, or a whole hotkey list at once.
#include "slots/hotkey_slot.h"
#include "window/quillbar_dlg.h"

bool QuillbarDlg::SetSlot(int32_t index, int32_t type, int32_t id, int32_t amount) {
  if (index < 0 || index >= kHotkeySlotCount || m_slots[index] == nullptr) return false;
  return m_slots[index]->SetContent(type, id, amount);
}

void QuillbarDlg::ApplyHotkeyList(const HotkeyList& list) {
  for (int i = 0; i < kHotkeySlotCount; ++i) {
    const HotkeyListEntry& entry = list.entries[i];
    // The type byte widens without sign (0x80 is 128), the amount with it (0xFFFF is -1).
    SetSlot(i, static_cast<int32_t>(entry.type), entry.id, static_cast<int32_t>(entry.amount));
  }
  RequestRepaint();
}
