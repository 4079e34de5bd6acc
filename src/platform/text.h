// Conversions between the toolkit's Unicode strings and the bytes of files and names.
#pragma once

#include <string>
#include <wx/string.h>

namespace platform {

// Text for files and native APIs, in the locale's code page (UTF-8).
std::string ToLocalBytes(const wxString& text);

// Text read from a file in the locale's code page. Bytes that are not valid UTF-8 are
// taken one character per byte, so nothing is lost or turned into an error.
wxString FromLocalBytes(const std::string& bytes);

// Byte data kept as it is (name tables in the game's code page): one character per byte,
// so every byte survives a round trip and ASCII keys stay findable.
wxString FromRawBytes(const std::string& bytes);

// The native path for a file name the program keeps in Windows form.
wxString NativeFileName(const wxString& windowsPath);

}  // namespace platform
