// Chooses which kind of display server the toolkit connects to.
#pragma once

namespace platform {

// Makes the toolkit connect to an X server when one is reachable, and to any other display
// server only when none is. On a Wayland desktop the program then runs through XWayland:
// a Wayland client can neither place its own top-level window nor keep it above others, so
// dragging the bar and keeping it on top only work on X11.
// Must run before the toolkit opens its display, that is before wxEntry.
void PreferX11Display();

}  // namespace platform
