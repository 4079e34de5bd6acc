// GTK: destroyed widgets' accessible objects report themselves defunct.
#include "platform/accessible_state.h"

#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>

namespace platform {

namespace {

using StateSetFunction = AtkStateSet* (*)(AtkObject*);

// The classes' own functions, one slot per mended class. A subclass that chains up calls
// its parent's slot, which leads to the parent's own function: never back into itself.
StateSetFunction g_original[3] = {};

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

}  // namespace

void MendAccessibleStates() {
  if (g_original[0] != nullptr) return;
  Mend<0>(GTK_TYPE_BUTTON_ACCESSIBLE);
  Mend<1>(GTK_TYPE_LABEL_ACCESSIBLE);
  Mend<2>(GTK_TYPE_ENTRY_ACCESSIBLE);
}

}  // namespace platform
