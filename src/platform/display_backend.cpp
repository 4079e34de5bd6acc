// GTK: X11 first among GDK's backends, every other one after it.
#include "platform/display_backend.h"

#include <gdk/gdk.h>

namespace platform {

void PreferX11Display() {
  // "*" keeps the rest allowed, so without an X server (no DISPLAY, or none answers) GDK
  // still opens Wayland, and a GDK_BACKEND that the user set still picks its own backend.
  gdk_set_allowed_backends("x11,*");
}

}  // namespace platform
