// The process entry point: hands control to the toolkit, which creates QuillbarDlgApp.
#include <wx/app.h>

#include "app/quillbar_app.h"
#include "platform/display_backend.h"

// Made by the application's declaration in quillbar_app.cpp. Naming it here also keeps that
// object in the link, since nothing else in this file refers to it.
extern wxAppConsole* wxCreateApp();

int main(int argc, char** argv) {
  // Before wxEntry: the toolkit opens its display while it initialises.
  platform::PreferX11Display();
  wxApp::SetInitializerFunction(wxCreateApp);
  return wxEntry(argc, argv);
}
