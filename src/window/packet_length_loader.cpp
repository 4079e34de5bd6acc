// Reads ".\PacketLength.txt" into the table that the capture thread will cut the stream with.
#include "common/trace_log.h"
#include "capture/packet_length_table.h"
#include "window/quillbar_dlg.h"
#include "window/table_file.h"

bool QuillbarDlg::LoadPacketLength(int32_t* table, int32_t& count) {
  Trace(wxS("LoadPacketLength"));
  std::string bytes;
  if (ReadTableFile(wxS(".\\PacketLength.txt"), bytes, DialogOwner()) != TableFile::kRead) {
    return false;
  }
  capture::ParsePacketLengthText(bytes, table, count);
  return true;
}
