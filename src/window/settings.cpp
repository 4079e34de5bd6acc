// The settings file ".\Quillbar.ini" and the reading and writing of whole INI sections.
#include <wx/file.h>

#include "common/trace_log.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "common/decimal_reading.h"
#include "window/ini_entries.h"
#include "window/quillbar_dlg.h"

namespace {

const wxString kSettingsFile = wxS(".\\Quillbar.ini");
const wxString kSettingsSection = wxS("Quillbar");
const wxString kDefaultRoPath = wxS("C:\\Program Files\\Gravity\\RagnarokOnline");

int32_t ReadDecimalValue(const wxString& value) {
  return ReadDecimal(platform::ToLocalBytes(value));
}

}  // namespace

bool QuillbarDlg::LoadIniSection(KeyValueMap& map, const wxString& fileName,
                                 const wxString& section) {
  Trace(wxS("Load INI : ") + fileName + wxS(" : ") + section);
  if (!wxFile::Exists(platform::NativeFileName(fileName))) return false;

  const std::string list =
      ReadWholeSection(platform::ToLocalBytes(section), platform::ToLocalBytes(fileName));
  for (const auto& entry : SplitSectionList(list.data(), list.size())) {
    map[platform::FromLocalBytes(entry.first)] = platform::FromLocalBytes(entry.second);
  }
  return true;
}

bool QuillbarDlg::SaveIniSection(const KeyValueMap& map, const wxString& fileName,
                                 const wxString& section) {
  Trace(wxS("Save INI : ") + fileName + wxS(" : ") + section);
  const std::string file = platform::ToLocalBytes(fileName);
  const std::string sectionBytes = platform::ToLocalBytes(section);
  for (KeyValueMap::const_iterator it = map.begin(); it != map.end(); ++it) {
    // A file the writer leaves alone (a FIFO, another user's link) or cannot save (no right,
    // a full disk) keeps its old content whole, and the writer's one trace line says why.
    // The callers go on as after a save: a close still ends the program.
    const platform::ProfileWrite written = platform::WriteProfileString(
        sectionBytes.c_str(), platform::ToLocalBytes(it->first).c_str(),
        platform::ToLocalBytes(it->second).c_str(), file.c_str());
    if (written == platform::ProfileWrite::kFileLeftAlone ||
        written == platform::ProfileWrite::kFileFailed) {
      break;
    }
  }
  return true;
}

bool QuillbarDlg::LoadSettings() {
  KeyValueMap map;
  if (!LoadIniSection(map, kSettingsFile, kSettingsSection)) {
    map[wxS("RoPath")] = kDefaultRoPath;
    Trace(wxS("can not load main ini... generate"));
    SaveIniSection(map, kSettingsFile, kSettingsSection);
  }

  if (!map[wxS("NICIndex")].empty()) m_nicIndex = ReadDecimalValue(map[wxS("NICIndex")]);

  m_roPath = map[wxS("RoPath")];
  Trace(wxS("RoPath = ") + m_roPath);

  if (ReadDecimalValue(map[wxS("StayOnTop")]) != 0) SetWindowStyleFlag(wxSTAY_ON_TOP);
  return true;
}

bool QuillbarDlg::SaveSettings() {
  KeyValueMap map;
  map[wxS("RoPath")] = m_roPath;
  map[wxS("NICIndex")] = wxString::Format(wxS("%d"), m_nicIndex);
  map[wxS("StayOnTop")] = GetWindowStyleFlag() == wxSTAY_ON_TOP ? wxS("1") : wxS("0");
  SaveIniSection(map, kSettingsFile, kSettingsSection);
  return true;
}
