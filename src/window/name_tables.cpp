// The skill tables from ".\Skills.ini" and the item name table of the game.
#include "common/trace_log.h"
#include "platform/text.h"
#include "window/item_name_table.h"
#include "window/quillbar_dlg.h"
#include "window/table_file.h"

bool QuillbarDlg::LoadSkillTable() {
  const wxString file = wxS(".\\Skills.ini");
  LoadIniSection(m_skillIconNames, file, wxS("ID2STR"));
  return LoadIniSection(m_skillNames, file, wxS("ID2NAME"));
}

bool QuillbarDlg::LoadItemNameTable(KeyValueMap& table) {
  Trace(wxS("LoadItemNameTable"));
  std::string bytes;
  if (ReadTableFile(wxS(".\\idnum2itemdisplaynametable.txt"), bytes, DialogOwner()) !=
      TableFile::kRead) {
    return false;
  }
  // The names stay in the game's code page: kept byte for byte, never shown.
  for (const auto& entry : ParseItemNameTable(bytes)) {
    table[platform::FromLocalBytes(entry.first)] = platform::FromLocalBytes(entry.second);
  }
  return true;
}
