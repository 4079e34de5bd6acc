// Reads ".\PacketLength.txt" into the table that the capture thread will cut the stream with.
#include <wx/file.h>
#include <wx/msgdlg.h>

#include "app/trace_log.h"
#include "capture/packet_length_table.h"
#include "platform/file_bytes.h"
#include "platform/text.h"
#include "window/quillbar_dlg.h"

bool QuillbarDlg::LoadPacketLength(int32_t* table, int32_t& count) {
  Trace(wxS("LoadPacketLength"));
  const wxString file = wxS(".\\PacketLength.txt");
  const wxString native = platform::NativeFileName(file);
  if (!wxFile::Exists(native)) return false;

  std::string bytes;
  if (!platform::ReadFileBytes(platform::ToLocalBytes(native), bytes)) {
    wxMessageBox(wxS("can not open ") + file, wxS("error"), wxOK);
    return false;
  }
  capture::ParsePacketLengthText(bytes, table, count);
  return true;
}
