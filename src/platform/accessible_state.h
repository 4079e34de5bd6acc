// Keeps the accessibility bridge from seeing a widget's accessible object with no state.
#pragma once

namespace platform {

// GTK 3 answers the state of a button's, a label's, a text field's or a window's accessible
// object with nothing once the widget is destroyed, where the other widgets answer
// "defunct"; a destroyed window's accessible also counts its children through the window it
// no longer has. An assistive tool that has read a dialog holds its objects for a while
// after the dialog closed; when it next reads the program, the bridge asks them for their
// state and children and prints Atk, Gtk and GLib CRITICAL lines. After this call they
// answer "defunct" like the rest, and a destroyed window has no children. Safe to call more
// than once.
void MendAccessibleStates();

}  // namespace platform
