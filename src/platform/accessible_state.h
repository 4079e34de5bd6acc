// Keeps the accessibility bridge from seeing a widget's accessible object with no state.
#pragma once

namespace platform {

// GTK 3 answers the state of a button's, a label's or a text field's accessible object with
// nothing once the widget is destroyed, where the other widgets answer "defunct". An
// assistive tool that has read a dialog holds its objects for a while after the dialog
// closed; when it next reads the program, the bridge asks them for their state and prints
// Atk and GLib CRITICAL lines. After this call they answer "defunct" like the rest. Safe to
// call more than once.
void MendAccessibleStates();

}  // namespace platform
