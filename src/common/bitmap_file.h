// Loads a BMP file named in Windows form into a bitmap, or fails quietly.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

namespace platform {

// False, with `bitmap` left without an image, when the file is missing, unreadable, not a
// complete BMP, or larger than the bound of common/bmp_check.h (refused before decoding). The
// toolkit's own complaints stay out of the trace: the callers' fallbacks decide what happens
// next.
bool LoadBmpFile(wxBitmap& bitmap, const wxString& windowsPath);

}  // namespace platform
