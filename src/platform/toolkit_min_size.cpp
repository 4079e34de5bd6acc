// GTK: a widget's own minimum size, measured without the size request the toolkit set on it.
#include "platform/toolkit_min_size.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace platform {

wxSize ToolkitMinimumSize(wxWindow& control) {
  GtkWidget* widget = static_cast<GtkWidget*>(control.GetHandle());
  if (widget == nullptr) return wxSize(0, 0);
  // wx requests the size it computed itself; GTK reports the larger of that request and its
  // own minimum, so the request is lifted while asking and put back afterwards.
  int requestWidth = -1;
  int requestHeight = -1;
  gtk_widget_get_size_request(widget, &requestWidth, &requestHeight);
  gtk_widget_set_size_request(widget, -1, -1);
  int minWidth = 0;
  int minHeight = 0;
  gtk_widget_get_preferred_width(widget, &minWidth, nullptr);
  gtk_widget_get_preferred_height(widget, &minHeight, nullptr);
  gtk_widget_set_size_request(widget, requestWidth, requestHeight);
  return wxSize(minWidth, minHeight);
}

}  // namespace platform
