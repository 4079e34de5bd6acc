// The event that carries one decoded hotkey list from the capture thread to the GUI thread.
#pragma once

#include <wx/event.h>

#include "common/hotkey_list.h"

class HotkeyListEvent;
wxDECLARE_EVENT(EVT_TYPE_HOTKEY_LIST, HotkeyListEvent);

class HotkeyListEvent : public wxEvent {
 public:
  explicit HotkeyListEvent(const HotkeyList& list = HotkeyList());

  // The toolkit queues a copy of a posted event: the copy carries the whole list.
  wxEvent* Clone() const override { return new HotkeyListEvent(*this); }

  const HotkeyList& GetList() const { return m_list; }

 private:
  HotkeyList m_list;
};

typedef void (wxEvtHandler::*HotkeyListEventFunction)(HotkeyListEvent&);
#define HotkeyListEventHandler(func) wxEVENT_HANDLER_CAST(HotkeyListEventFunction, func)
#define EVT_HOTKEY_LIST(func) wx__DECLARE_EVT0(EVT_TYPE_HOTKEY_LIST, HotkeyListEventHandler(func))
