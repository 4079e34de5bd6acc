// The process entry point: hands control to the toolkit, which creates QuillbarDlgApp.
#include <wx/app.h>

wxIMPLEMENT_WXWIN_MAIN;
