// Asks the window manager to leave a top-level window without any frame of its own, so
// the window's outer size is exactly what the program sets.
#pragma once

class wxTopLevelWindow;

namespace platform {

void DropWindowManagerFrame(wxTopLevelWindow& window);

}  // namespace platform
