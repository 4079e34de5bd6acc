// A string hash map from text key to text value: INI sections while they are read or
// written, and the window's name tables keyed by decimal id.
#pragma once

#include <wx/hashmap.h>
#include <wx/string.h>

WX_DECLARE_STRING_HASH_MAP(wxString, KeyValueMap);
