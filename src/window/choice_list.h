// Asking the user to pick one text from a list, in a dialog owned by a window.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class wxWindow;

// The toolkit's single-choice dialog with the message, caption and choices, owned by `owner`
// (none: the dialog stands alone). Returns the chosen row, counting from 0, or -1 when the
// user cancels or closes it.
int ChooseFromList(wxWindow* owner, const wxString& message, const wxString& caption,
                   const wxArrayString& choices);
