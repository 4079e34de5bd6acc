// Slot content and icon loading, and the drawing of one slot.
#include "slots/hotkey_slot.h"

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include "common/trace_log.h"
#include "common/bitmap_file.h"
#include "platform/text.h"
#include "slots/key_labels.h"

namespace {

// Pixels of this colour become transparent through the mask set after loading.
const wxColour kMaskColour(255, 0, 255);
// CellOrigin multiplies these by the display column (d % 9) and row (d / 9).
const int kCellWidth = 29;
const int kCellHeight = 34;

}  // namespace

HotkeySlot::HotkeySlot(int32_t index, KeyValueMap& skillIconNames)
    : m_skillIconNames(skillIconNames), m_index(index) {}

// The entry is stored even when no icon loads.
bool HotkeySlot::SetContent(int32_t type, int32_t id, int32_t amount) {
  m_type = type;
  m_id = id;
  m_amount = amount;

  // Id 0 is an empty slot. The icon is cleared and nothing is loaded.
  if (id == 0) {
    m_icon = wxBitmap();
    m_hasIcon = false;
    return true;
  }

  wxString path;
  if (type == 0) {
    // The id is zero-padded to five digits, so id 42 gives ".\0item\00042.bmp".
    path = wxString::Format(wxS(".\\0item\\%05d.bmp"), id);
  } else if (type == 1) {
    wxString iconName;
    KeyValueMap::const_iterator found = m_skillIconNames.find(wxString::Format(wxS("%d"), id));
    // A skill id missing from the table leaves iconName empty.
    if (found != m_skillIconNames.end()) iconName = found->second;
    path = wxS(".\\0skill\\") + platform::AsciiLower(iconName) + wxS(".bmp");
  }

  // The bitmap is cleared first, so an icon from earlier content cannot survive a failed load.
  m_icon = wxBitmap();
  Trace(wxS("        LoadFile : ") + path);
  if (!platform::LoadBmpFile(m_icon, path)) {
    const wxString placeholder = wxS(".\\no_image.bmp");
    Trace(wxS("        LoadFile : ") + placeholder);
    if (!platform::LoadBmpFile(m_icon, placeholder)) {
      // Keep an empty bitmap: a half-loaded one must never be drawn.
      m_icon = wxBitmap();
      return false;
    }
  }
  m_icon.SetMask(new wxMask(m_icon, kMaskColour));
  m_hasIcon = true;
  return true;
}

int HotkeySlot::DisplayPosition(int32_t index) {
  // For example, index 0 gives position 18 (bottom row, first column) and index 9 gives 0. Index
  // 20 gives 11, whose cell CellOrigin places at (58, 34).
  return index > 8 ? index - 9 : index + 18;
}

wxPoint HotkeySlot::CellOrigin(int32_t index) {
  const int d = DisplayPosition(index);
  return wxPoint(kCellWidth * (d % 9), kCellHeight * (d / 9));
}

bool HotkeySlot::Draw(wxDC& dc) {
  const int d = DisplayPosition(m_index);
  const wxPoint cell = CellOrigin(m_index);
  const int x = cell.x;
  const int y = cell.y;

  if (m_hasIcon && m_icon.IsOk()) {
    dc.DrawBitmap(m_icon, x + 5, y + 5, true);
    // A number is drawn only for skills, and only when the amount is nonzero.
    if (m_type == 1 && m_amount != 0) {
      dc.SetTextForeground(wxColour(0, 0, 0));
      dc.SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
      dc.DrawText(wxString::Format(wxS("%d"), m_amount), x + 20, y + 20);
    }
  }

  // The label is picked by display position, not by slot index, so slot 0 shows "Z".
  const wxString label = wxString::FromAscii(g_keyLabels[d]);
  dc.SetTextForeground(wxColour(255, 128, 0));
  dc.SetFont(wxFont(16, wxFONTFAMILY_MODERN, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD));
  dc.DrawText(label, x + 1, y - 3);

  // The database's "ORANGE" is (204, 50, 50); wxColour("ORANGE") would parse it as CSS.
  dc.SetTextForeground(wxTheColourDatabase->Find(wxS("ORANGE")));
  // The smaller label is drawn one pixel right and down over the larger one. The first colour then
  // shows only at the glyphs' edges.
  dc.SetFont(wxFont(14, wxFONTFAMILY_MODERN, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD));
  dc.DrawText(label, x + 2, y - 2);
  return true;
}
