// Turns the Windows-form file names that the program keeps (".\Quillbar.ini",
// "C:\Program Files\...") into native paths, only at the moment a file is touched.
#pragma once

#include <string>

namespace platform {

// The Wine prefix that holds the drive mapping: $WINEPREFIX, else $HOME/.wine.
std::string WinePrefix();

// Pure conversion: every "\" becomes "/"; a drive prefix "X:\" or "X:/" (any letter,
// either case) becomes winePrefix + "/dosdevices/x:/" (lower-case letter), as Wine maps
// drives. Anything else (".\a", a plain Linux path) keeps its shape.
std::string ConvertWindowsPath(const std::string& windowsPath, const std::string& winePrefix);

// Resolves a native path whose exact spelling does not exist by matching each component
// against the entries of its parent folder ignoring ASCII letter case (as Windows and
// Wine do). Components that exist as spelled are kept. When some component has no match,
// the path is returned with the unmatched rest as given, so the caller's open fails normally.
std::string ResolveIgnoringCase(const std::string& nativePath);

// ConvertWindowsPath with WinePrefix(), then ResolveIgnoringCase.
std::string NativePath(const std::string& windowsPath);

}  // namespace platform
