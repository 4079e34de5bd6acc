// GTK: destroyed widgets' accessible objects report themselves defunct.
#include "platform/accessible_state.h"

#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>

namespace platform {

namespace {

using StateSetFunction = AtkStateSet* (*)(AtkObject*);

using ChildCountFunction = gint (*)(AtkObject*);
using ChildFunction = AtkObject* (*)(AtkObject*, gint);

// The classes' own functions, one slot per mended class. A subclass that chains up calls
// its parent's slot, which leads to the parent's own function: never back into itself.
StateSetFunction g_original[4] = {};
ChildCountFunction g_windowChildCount = nullptr;
ChildFunction g_windowChild = nullptr;

template <int N>
AtkStateSet* DefunctWhenEmpty(AtkObject* accessible) {
  AtkStateSet* states = g_original[N](accessible);
  if (states != nullptr) return states;
  states = atk_state_set_new();
  atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
  return states;
}

template <int N>
void Mend(GType type) {
  // The class reference is kept for the whole run: the class must stay as it was made.
  AtkObjectClass* objectClass = ATK_OBJECT_CLASS(g_type_class_ref(type));
  g_original[N] = objectClass->ref_state_set;
  objectClass->ref_state_set = DefunctWhenEmpty<N>;
}

bool WidgetGone(AtkObject* accessible) {
  return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) == nullptr;
}

// A window's accessible counts and lists its children through the window itself, which it
// no longer has once the window is destroyed: it has none.
gint WindowChildCount(AtkObject* accessible) {
  return WidgetGone(accessible) ? 0 : g_windowChildCount(accessible);
}

AtkObject* WindowChild(AtkObject* accessible, gint index) {
  return WidgetGone(accessible) ? nullptr : g_windowChild(accessible, index);
}

}  // namespace

void MendAccessibleStates() {
  if (g_original[0] != nullptr) return;
  Mend<0>(GTK_TYPE_BUTTON_ACCESSIBLE);
  Mend<1>(GTK_TYPE_LABEL_ACCESSIBLE);
  Mend<2>(GTK_TYPE_ENTRY_ACCESSIBLE);
  Mend<3>(GTK_TYPE_WINDOW_ACCESSIBLE);
  AtkObjectClass* window = ATK_OBJECT_CLASS(g_type_class_peek(GTK_TYPE_WINDOW_ACCESSIBLE));
  g_windowChildCount = window->get_n_children;
  window->get_n_children = WindowChildCount;
  g_windowChild = window->ref_child;
  window->ref_child = WindowChild;
}

}  // namespace platform
