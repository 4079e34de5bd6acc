// The hotkey list event type, obtained from the toolkit once at static initialisation.
#include "capture/hotkey_list_event.h"

wxDEFINE_EVENT(EVT_TYPE_HOTKEY_LIST, HotkeyListEvent);

HotkeyListEvent::HotkeyListEvent(const HotkeyList& list)
    : wxEvent(wxID_ANY, EVT_TYPE_HOTKEY_LIST), m_list(list) {}
