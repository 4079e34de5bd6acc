// Reads one of the tables the window loads at start-up from the working folder.
#pragma once

#include <string>

#include <wx/string.h>

class wxWindow;

enum class TableFile { kMissing, kUnreadable, kRead };

// kMissing when no such file exists (a folder of that name counts as none); kUnreadable,
// after the message box "can not open <file>" under "error", when it exists but cannot be
// read; otherwise kRead with the file's bytes in `bytes`. The box is owned by `owner` (may
// be none).
TableFile ReadTableFile(const wxString& windowsName, std::string& bytes, wxWindow* owner);
