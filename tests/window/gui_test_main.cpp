// Runs GoogleTest inside an initialised toolkit with the program's application object, so
// window code can be exercised on a real (virtual) display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "app/quillbar_app.h"

extern wxAppConsole* wxCreateApp();

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxApp::SetInitializerFunction(wxCreateApp);
  if (!wxEntryStart(argc, argv)) return 1;
  const int result = RUN_ALL_TESTS();
  wxEntryCleanup();
  return result;
}
