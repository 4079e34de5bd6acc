// The single-choice dialog, with its list tall enough for GTK 3.
#include "window/choice_list.h"

#include <algorithm>

#include <wx/choicdlg.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include "platform/toolkit_min_size.h"

namespace {

// The toolkit's dialog, with its list in reach: the list is a member the dialog keeps for
// its subclasses, so nothing has to be guessed from its children.
class ChoiceDialog : public wxSingleChoiceDialog {
 public:
  using wxSingleChoiceDialog::wxSingleChoiceDialog;
  wxListBoxBase* List() { return m_listbox; }
};

}  // namespace

int ChooseFromList(wxWindow* owner, const wxString& message, const wxString& caption,
                   const wxArrayString& choices) {
  ChoiceDialog dialog(owner, message, caption, choices);
  // The toolkit sizes the list for three rows, less than GTK 3 needs for the list's
  // scroll bar (73 pixels against 63 with the default theme): GTK then lays the scroll bar
  // out in negative room and prints a CRITICAL line. Grow the list and the dialog instead.
  wxListBoxBase* list = dialog.List();
  if (list != nullptr) {
    const wxSize need = platform::ToolkitMinimumSize(*list);
    const wxSize have = list->GetSize();
    if (need.x > have.x || need.y > have.y) {
      list->SetMinSize(wxSize(std::max(need.x, have.x), std::max(need.y, have.y)));
      if (dialog.GetSizer() != nullptr) dialog.GetSizer()->SetSizeHints(&dialog);
      dialog.Centre(wxBOTH);
    }
  }
  return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
}
