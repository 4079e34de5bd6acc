// The dialogs the capture start puts to the user, owned by the bar so that they stand above it.
#include <wx/msgdlg.h>

#include "window/choice_list.h"
#include "window/quillbar_dlg.h"

int32_t QuillbarDlg::ChooseFromList(const wxString& message, const wxString& caption,
                                    const wxArrayString& choices) {
  return ::ChooseFromList(DialogOwner(), message, caption, choices);
}

void QuillbarDlg::ShowMessage(const wxString& message, const wxString& caption) {
  wxMessageBox(message, caption, wxOK, DialogOwner());
}
