// The bar window's construction, popup menu, stay-on-top and exit commands, close handler,
// dragging and destruction.
#include "window/quillbar_dlg.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "platform/accessible_state.h"
#include "platform/window_frame.h"
#include "slots/hotkey_slot.h"
#include "window/menu_ids.h"

namespace {

const int kOuterWidth = 282;
const int kOuterHeight = 104;

// The style the window is created with: an ordinary window among the others.
const long kCreationStyle = wxDIALOG_NO_PARENT | wxTAB_TRAVERSAL;

// The drawing surface: it takes the window's mouse and paint events so that their
// positions are relative to the area inside the border, as the bar's layout expects.
class BarCanvas : public wxWindow {
 public:
  explicit BarCanvas(wxWindow* parent) {
    // The paint handler draws everything itself; no erase in between avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Created from the body, where the window already answers that it takes no focus: the
    // dialog then does not add tab traversal to its own style, which must stay exactly as
    // the stay-on-top command sets it.
    Create(parent, wxID_ANY, wxPoint(0, 0), wxSize(kOuterWidth, kOuterHeight),
           wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE);
  }
  bool AcceptsFocus() const override { return false; }
};

}  // namespace

wxBEGIN_EVENT_TABLE(QuillbarDlg, wxDialog)
  EVT_MENU(ID_MENU_EXIT, QuillbarDlg::OnExitMenu)
  EVT_MENU(ID_MENU_TEST, QuillbarDlg::OnTest)
  EVT_MENU(ID_MENU_CHANGESKIN, QuillbarDlg::OnChangeSkin)
  EVT_MENU(ID_MENU_STAYONTOP, QuillbarDlg::OnStayOnTop)
  EVT_CLOSE(QuillbarDlg::OnClose)
  EVT_LEFT_DOWN(QuillbarDlg::OnLeftDown)
  EVT_LEFT_UP(QuillbarDlg::OnLeftUp)
  EVT_RIGHT_DOWN(QuillbarDlg::OnRightDown)
  EVT_PAINT(QuillbarDlg::OnPaint)
  EVT_MOUSE_EVENTS(QuillbarDlg::OnMouseEvents)
wxEND_EVENT_TABLE()

QuillbarDlg::QuillbarDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style, wxS("dialog"));
  platform::DropWindowManagerFrame(*this);
#ifdef __WXGTK__
  // The toolkit would map the window only once the window manager has told it the size of
  // its frame. It has none, and a dialog opened meanwhile (the adapter choice at start-up)
  // would be mapped first and end up under the bar.
  m_deferShow = false;
#endif
  platform::MendAccessibleStates();

  LoadSettings();

  const wxString skinName = GetSkinName();
  if (!LoadSkin(skinName)) {
    wxMessageBox(wxS("スキン「") + skinName + wxS("」が読み込めません。"), wxS("エラー"), wxOK,
                 DialogOwner());
    Destroy();
    return;
  }

  if (!LoadSkillTable()) {
    wxMessageBox(wxS("スキルテーブルが読み込めません。\nSkills.iniを用意してください。"),
                 wxS("エラー"), wxOK, DialogOwner());
    Destroy();
    return;
  }

  LoadItemNameTable(m_itemNames);

  for (int i = 0; i < kHotkeySlotCount; ++i) {
    m_slots[i] = std::make_unique<HotkeySlot>(i, m_skillIconNames);
  }

  SetUpWindow();

  m_popupMenu->Append(ID_MENU_STAYONTOP, wxS("(&F)常に最前面に表示"));
  m_popupMenu->Append(ID_MENU_CHANGESKIN, wxS("(&S)スキン変更"));
  m_popupMenu->Append(ID_MENU_TEST, wxS("(&T)テスト"));
  m_popupMenu->Append(ID_MENU_EXIT, wxS("(&E)終了"));

  m_ready = true;
}

QuillbarDlg::~QuillbarDlg() {
  // The slots go before the tables: each refers to the skill icon name table.
  for (std::unique_ptr<HotkeySlot>& slot : m_slots) slot.reset();
}

void QuillbarDlg::SetUpWindow() {
  SetTitle(wxS("Quillbar"));
  SetIcon(wxNullIcon);
  SetSize(8, 8, kOuterWidth, kOuterHeight, wxSIZE_AUTO);

  m_canvas = new BarCanvas(this);
  m_canvas->SetSize(0, 0, kOuterWidth, kOuterHeight);
  m_canvas->Bind(wxEVT_PAINT, &QuillbarDlg::OnPaint, this);
  m_canvas->Bind(wxEVT_LEFT_DOWN, &QuillbarDlg::OnLeftDown, this);
  m_canvas->Bind(wxEVT_LEFT_UP, &QuillbarDlg::OnLeftUp, this);
  m_canvas->Bind(wxEVT_RIGHT_DOWN, &QuillbarDlg::OnRightDown, this);
  for (const wxEventTypeTag<wxMouseEvent>& type :
       {wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_UP, wxEVT_MOTION,
                           wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK,
                           wxEVT_LEAVE_WINDOW, wxEVT_ENTER_WINDOW, wxEVT_MOUSEWHEEL}) {
    m_canvas->Bind(type, &QuillbarDlg::OnMouseEvents, this);
  }

  Centre(wxBOTH);
  m_popupMenu = std::make_unique<wxMenu>(wxEmptyString, 0);
}

wxWindow* QuillbarDlg::DialogOwner() { return IsShown() ? this : nullptr; }

wxPoint QuillbarDlg::ClientOrigin() const {
  const wxSize border = m_canvas->GetSize() - m_canvas->GetClientSize();
  return m_canvas->GetPosition() + wxPoint(border.x / 2, border.y / 2);
}

void QuillbarDlg::OnStayOnTop(wxCommandEvent&) {
  if (GetWindowStyleFlag() == wxSTAY_ON_TOP) {
    SetWindowStyleFlag(kCreationStyle);
  } else {
    SetWindowStyleFlag(wxSTAY_ON_TOP);
  }
}

void QuillbarDlg::OnExitMenu(wxCommandEvent&) { Close(true); }

void QuillbarDlg::OnClose(wxCloseEvent&) {
  if (m_onClosing) m_onClosing();
  wxBitmap::CleanUpHandlers();
  SaveSettings();
  Destroy();
}

void QuillbarDlg::OnLeftDown(wxMouseEvent& event) {
  // A press on the one-pixel border reaches the window itself rather than the canvas. The
  // border is no part of the client area, and a press there starts no drag.
  if (event.GetEventObject() == this) return;
  m_dragging = true;
  m_dragStartX = event.m_x;
  m_dragStartY = event.m_y;
}

void QuillbarDlg::OnLeftUp(wxMouseEvent&) { m_dragging = false; }

void QuillbarDlg::OnRightDown(wxMouseEvent& event) {
  wxPoint at(event.m_x, event.m_y);
  wxWindow* source = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (source && source != this) at = ScreenToClient(source->ClientToScreen(at));
  PopupMenu(m_popupMenu.get(), at);
}

void QuillbarDlg::OnMouseEvents(wxMouseEvent&) {
  if (!m_dragging) return;
  // The point pressed goes back under the pointer. The pointer is read on the screen, not
  // from the event: an event's position is relative to where the window stood when the
  // event was made, which lags behind the moves asked for here; taken together with the
  // position already asked for, every move would feed the next and the window would jump.
  const wxPoint pointer = wxGetMousePosition();
  Move(pointer - ClientOrigin() - wxPoint(m_dragStartX, m_dragStartY));
}
