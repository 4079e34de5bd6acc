// The accessible objects of destroyed widgets, as an assistive tool that still holds them reads
// them: each answers "defunct" and has no children, and GTK complains about nothing.
#include "platform/accessible_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace {

int g_complaints = 0;

void CountComplaint(const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
  if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    ++g_complaints;
    ADD_FAILURE() << "the toolkit complained: " << message;
  }
}

struct DestroyedWidgetCase {
  const char* name;
  std::function<GtkWidget*()> make;
};

TEST(AccessibleStateTest, DestroyedWidgetsAnswerDefunctWithoutComplaint) {
  platform::MendAccessibleStates();
  const std::vector<DestroyedWidgetCase> cases = {
      {"button", [] { return gtk_button_new_with_label("OK"); }},
      {"label", [] { return gtk_label_new("タイプを入力してください。"); }},
      {"text field", [] { return gtk_entry_new(); }},
      // A dialog's own window: its accessible counted its children through the window.
      {"window", [] { return gtk_window_new(GTK_WINDOW_TOPLEVEL); }},
      {"dialog",
       [] {
         GtkWidget* dialog = gtk_dialog_new();
         gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
         return dialog;
       }},
  };
  for (const DestroyedWidgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* widget = c.make();
    g_object_ref_sink(widget);
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    ASSERT_NE(accessible, nullptr);
    g_object_ref(accessible);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    ASSERT_EQ(gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)), nullptr);

    g_complaints = 0;
    // Every domain's messages (Atk, Gtk, GLib-GObject) come here while the objects are read.
    const GLogFunc previous = g_log_set_default_handler(CountComplaint, nullptr);
    AtkStateSet* states = atk_object_ref_state_set(accessible);
    EXPECT_NE(states, nullptr);
    if (states != nullptr) {
      EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
      g_object_unref(states);
    }
    EXPECT_EQ(atk_object_get_n_accessible_children(accessible), 0);
    AtkObject* child = atk_object_ref_accessible_child(accessible, 0);
    EXPECT_EQ(child, nullptr);
    if (child != nullptr) g_object_unref(child);
    g_log_set_default_handler(previous, nullptr);
    EXPECT_EQ(g_complaints, 0);

    g_object_unref(accessible);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "accessible_state_gui_test: no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
