// The skin: the game's current skin name from the registry, loading a skin's background
// with its fallbacks, and the popup command that switches to another skin.
#include <wx/dir.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "common/trace_log.h"
#include "common/bitmap_file.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "window/quillbar_dlg.h"

wxString QuillbarDlg::GetSkinName() {
  wxString name;
  HKEY key = nullptr;
  unsigned long disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Gravity Soft\\Ragnarok\\Option", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      &disposition) == ERROR_SUCCESS) {
    unsigned char buffer[1024] = {};
    unsigned long size = sizeof buffer;
    const long read = RegQueryValueExA(key, "SKINNAME", nullptr, nullptr, buffer, &size);
    RegCloseKey(key);
    if (read == ERROR_SUCCESS) {
      size_t length = 0;
      while (length < sizeof buffer && buffer[length] != 0) ++length;
      name = platform::FromLocalBytes(std::string(reinterpret_cast<char*>(buffer), length));
    }
  }
  if (name.empty()) name = wxS("default");
  Trace(wxS("Get Skin Name : ") + name);
  return name;
}

bool QuillbarDlg::LoadSkin(const wxString& name) {
  const wxString paths[3] = {
      m_roPath + wxS("\\skin\\") + name + wxS("\\basic_interface\\shortitem_bg.bmp"),
      m_roPath + wxS("\\skin\\default\\basic_interface\\shortitem_bg.bmp"),
      wxS(".\\shortitem_bg.bmp"),
  };
  Trace(wxS("Load Skin : ") + paths[0]);

  const wxString* found = nullptr;
  {
    wxBitmap probe;
    for (const wxString& path : paths) {
      if (platform::LoadBmpFile(probe, path)) {
        found = &path;
        break;
      }
    }
  }
  if (found == nullptr) return false;

  m_skinBgPath = *found;
  if (!platform::LoadBmpFile(m_skinBg, m_skinBgPath)) return false;
  m_skinBg.SetMask(new wxMask(m_skinBg, wxColour(255, 0, 255)));
  return true;
}

void QuillbarDlg::OnChangeSkin(wxCommandEvent&) {
  const wxString folder = platform::NativeFileName(m_roPath + wxS("\\skin\\"));
  if (!wxDir::Exists(folder)) return;

  wxArrayString names;
  {
    wxLogNull quiet;
    wxDir dir(folder);
    if (dir.IsOpened()) {
      wxString entry;
      bool more = dir.GetFirst(&entry, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
      while (more) {
        // The toolkit reads a name that is not UTF-8 into characters GTK may refuse to
        // show; the same bytes in the program's own form show, and build the same path.
        names.Add(platform::FromLocalBytes(platform::ToLocalBytes(entry)));
        more = dir.GetNext(&entry);
      }
    }
  }
  if (names.empty()) return;

  const int chosen = ChooseFromList(wxS("スキンを選択してください。"), wxS("スキン"), names);
  if (chosen == -1) return;

  if (!LoadSkin(names[chosen])) {
    wxMessageBox(wxS("スキン 「") + names[chosen] + wxS("」が読み込めません。"), wxS("エラー"),
                 wxOK, DialogOwner());
  }
  RequestRepaint();
}
