// The bar window: a captionless dialog that imitates the game's hotkey bar, with its
// settings, name tables, skin, slots, popup menu and mouse handling.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/menu.h>

#include "capture/capture_host.h"
#include "common/hotkey_list.h"
#include "common/key_value_map.h"

class HotkeySlot;
class wxDC;

class QuillbarDlg : public wxDialog, public CaptureHost {
 public:
  QuillbarDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);
  ~QuillbarDlg() override;

  bool IsReady() const { return m_ready; }

  // Run first by the close handler, before anything is saved or destroyed: whoever hands
  // the window hotkey lists learns here that it takes no more.
  void SetClosingHandler(std::function<void()> handler) { m_onClosing = std::move(handler); }

  // What the capture start asks of the window (GUI thread): the adapter index of the
  // settings and dialogs that stand above the bar.
  int32_t AdapterIndex() const override { return m_nicIndex; }
  void SetAdapterIndex(int32_t index) override { m_nicIndex = index; }
  int32_t ChooseFromList(const wxString& message, const wxString& caption,
                         const wxArrayString& choices) override;
  void ShowMessage(const wxString& message, const wxString& caption) override;

  // Settings and INI sections.
  bool LoadIniSection(KeyValueMap& map, const wxString& fileName, const wxString& section);
  bool SaveIniSection(const KeyValueMap& map, const wxString& fileName, const wxString& section);
  bool LoadSettings();
  bool SaveSettings();

  // Name tables.
  bool LoadSkillTable();
  bool LoadItemNameTable(KeyValueMap& table);

  // Skin.
  wxString GetSkinName();
  bool LoadSkin(const wxString& name);

  // Slots.
  bool SetSlot(int32_t index, int32_t type, int32_t id, int32_t amount);
  void ApplyHotkeyList(const HotkeyList& list);

  // The packet length table for the capture thread (room for 999 entries).
  bool LoadPacketLength(int32_t* table, int32_t& count);

  // The adapter index; the capture start reads and writes it on the GUI thread.
  int32_t m_nicIndex = -1;

  // Draws the whole bar into `dc`; the paint handler's body, also used by tests.
  void PaintBar(wxDC& dc);

  // The owner of every dialog and message box the program opens: the bar once it is shown,
  // so that they stand above it in both stay-on-top states; none while it is being built.
  wxWindow* DialogOwner();

 private:
  friend class QuillbarDlgTestAccess;

  void SetUpWindow();
  // Where the canvas's client area begins inside the window: the width of the border.
  wxPoint ClientOrigin() const;
  // Asks for a repaint of the whole bar without erasing it first.
  void RequestRepaint();

  void OnExitMenu(wxCommandEvent& event);
  void OnStayOnTop(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnMouseEvents(wxMouseEvent& event);
  void OnTest(wxCommandEvent& event);
  void OnChangeSkin(wxCommandEvent& event);
  void OnPaint(wxPaintEvent& event);

  // Shown by PopupMenu, which leaves it ours.
  std::unique_ptr<wxMenu> m_popupMenu;
  bool m_dragging = false;
  int32_t m_dragStartX = 0;
  int32_t m_dragStartY = 0;
  wxString m_roPath;
  wxString m_skinBgPath;
  wxBitmap m_skinBg;  // invalid until a skin has loaded
  std::array<std::unique_ptr<HotkeySlot>, kHotkeySlotCount> m_slots;
  int32_t m_testSlotIndex = 0;
  KeyValueMap m_skillIconNames;
  KeyValueMap m_skillNames;
  KeyValueMap m_itemNames;
  bool m_ready = false;
  std::function<void()> m_onClosing;
  // The 280 by 102 drawing surface inside the window's one-pixel border. The window
  // manager's frame is dropped, so this border is the only one the window has.
  wxWindow* m_canvas = nullptr;

  wxDECLARE_EVENT_TABLE();
};
