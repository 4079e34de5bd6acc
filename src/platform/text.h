// Conversions between the toolkit's Unicode strings and the bytes of files and names.
//
// Settings, file names and registry text come in whatever code page they were written in:
// UTF-8 here, Shift-JIS from a Japanese Windows system, Latin-1 from a European one. They
// must reach a path or go back into their file as the same bytes. So text is held as
// UTF-8 where it is UTF-8, and every other byte b as the private-use character
// U+100000 + b, the form the toolkit itself gives file names on GTK (wxDir, wxConvFileName).
// Both directions use this one form; no other converter may touch such text.
#pragma once

#include <string>
#include <wx/string.h>

namespace platform {

// The bytes that `text` was read from. Also right for names that the toolkit listed, which
// may hold characters outside Unicode that its file-name converter made of odd bytes.
std::string ToLocalBytes(const wxString& text);

// Bytes of a file or a name as text: strict UTF-8 sequences as their characters, every
// other byte as U+100000 + byte. ToLocalBytes gives back exactly `bytes`.
wxString FromLocalBytes(const std::string& bytes);

// A copy of `text` with A-Z lowered, every other character as it was.
wxString AsciiLower(const wxString& text);

// The native path for a file name the program keeps in Windows form.
wxString NativeFileName(const wxString& windowsPath);

}  // namespace platform
