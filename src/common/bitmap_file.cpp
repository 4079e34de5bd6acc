// Reads the file once, checks its headers, then decodes those same bytes.
#include "common/bitmap_file.h"

#include <string>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "common/bmp_check.h"
#include "platform/file_bytes.h"
#include "platform/text.h"

namespace platform {

bool LoadBmpFile(wxBitmap& bitmap, const wxString& windowsPath) {
  // Emptied first, so every false return below leaves the bitmap without an image.
  bitmap = wxBitmap();
  if (windowsPath.empty()) return false;
  std::string bytes;
  if (!ReadFileBytes(ToLocalBytes(NativeFileName(windowsPath)), bytes)) return false;
  // The headers are checked before decoding, so a file refused by the bounds never reaches the
  // toolkit's loader.
  if (!BmpLooksComplete(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return false;
  }
  // Silences the toolkit's log until the function returns.
  wxLogNull quiet;
  // Decodes the very bytes just checked; the file is not read a second time.
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_BMP) || !image.IsOk()) return false;
  bitmap = wxBitmap(image);
  return bitmap.IsOk();
}

}  // namespace platform
