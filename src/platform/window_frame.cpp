// GTK: a top-level window without decorations gets no frame from the window manager.
#include "platform/window_frame.h"

#include <gtk/gtk.h>
#include <wx/toplevel.h>

namespace platform {

void DropWindowManagerFrame(wxTopLevelWindow& window) {
  GtkWidget* widget = static_cast<GtkWidget*>(window.GetHandle());
  if (widget == nullptr || !GTK_IS_WINDOW(widget)) return;
  gtk_window_set_decorated(GTK_WINDOW(widget), FALSE);
  // Tell the toolkit too, so it does not reserve room for a frame when it sizes the window.
  window.m_gdkDecor = 0;
}

}  // namespace platform
