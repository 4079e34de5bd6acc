// The skill tables from ".\Skills.ini" and the item name table of the game.
#include <wx/file.h>
#include <wx/msgdlg.h>

#include "app/trace_log.h"
#include "platform/file_bytes.h"
#include "platform/text.h"
#include "window/item_name_table.h"
#include "window/quillbar_dlg.h"

bool QuillbarDlg::LoadSkillTable() {
  const wxString file = wxS(".\\Skills.ini");
  LoadIniSection(m_skillIconNames, file, wxS("ID2STR"));
  return LoadIniSection(m_skillNames, file, wxS("ID2NAME"));
}

bool QuillbarDlg::LoadItemNameTable(KeyValueMap& table) {
  Trace(wxS("LoadItemNameTable"));
  const wxString file = wxS(".\\idnum2itemdisplaynametable.txt");
  const wxString native = platform::NativeFileName(file);
  if (!wxFile::Exists(native)) return false;

  std::string bytes;
  if (!platform::ReadFileBytes(platform::ToLocalBytes(native), bytes)) {
    wxMessageBox(wxS("can not open ") + file, wxS("error"), wxOK);
    return false;
  }
  // The names stay in the game's code page: kept byte for byte, never shown.
  for (const auto& entry : ParseItemNameTable(bytes)) {
    table[platform::FromRawBytes(entry.first)] = platform::FromRawBytes(entry.second);
  }
  return true;
}
