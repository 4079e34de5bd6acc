// The shared first steps of the table loaders: exists, read, or say that it cannot be read.
#include "window/table_file.h"

#include <wx/file.h>
#include <wx/msgdlg.h>

#include "platform/file_bytes.h"
#include "platform/text.h"

TableFile ReadTableFile(const wxString& windowsName, std::string& bytes, wxWindow* owner) {
  const wxString native = platform::NativeFileName(windowsName);
  if (!wxFile::Exists(native)) return TableFile::kMissing;
  if (!platform::ReadFileBytes(platform::ToLocalBytes(native), bytes)) {
    wxMessageBox(wxS("can not open ") + windowsName, wxS("error"), wxOK, owner);
    return TableFile::kUnreadable;
  }
  return TableFile::kRead;
}
