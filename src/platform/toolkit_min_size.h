// The smallest size the native toolkit itself can lay a control out in.
#pragma once

#include <wx/gdicmn.h>

class wxWindow;

namespace platform {

// What the toolkit needs at least for `control`, whatever size the program asked for it.
// GTK 3 draws a control that is given less than this with broken parts and complains on
// the terminal.
wxSize ToolkitMinimumSize(wxWindow& control);

}  // namespace platform
