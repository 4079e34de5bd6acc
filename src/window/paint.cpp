// Painting the bar: three rows of the skin background with their page numbers, then the
// 27 slots.
#include <wx/dcclient.h>
#include <wx/font.h>

#include "slots/hotkey_slot.h"
#include "window/quillbar_dlg.h"

void QuillbarDlg::RequestRepaint() {
  if (m_canvas) m_canvas->Refresh(false);
}

void QuillbarDlg::OnPaint(wxPaintEvent& event) {
  wxWindow* target = dynamic_cast<wxWindow*>(event.GetEventObject());
  wxPaintDC dc(target ? target : this);
  if (target == m_canvas && m_ready) PaintBar(dc);
}

void QuillbarDlg::PaintBar(wxDC& dc) {
  dc.SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  static const char* const kPageNumbers[3] = {"2", "3", "1"};  // top, middle, bottom
  for (int row = 0; row < 3; ++row) {
    if (m_skinBg.IsOk()) dc.DrawBitmap(m_skinBg, 0, 34 * row, true);
    dc.DrawText(wxString::FromAscii(kPageNumbers[row]), 268, 13 + 34 * row);
  }
  for (const std::unique_ptr<HotkeySlot>& slot : m_slots) {
    if (slot) slot->Draw(dc);
  }
}
