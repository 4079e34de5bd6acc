// The window's start-up road on a real display: settings, stay-on-top, skins, name tables.
#include <sys/stat.h>
#include <unistd.h>

#include <wx/dir.h>

#include "capture/hotkey_list_event.h"
#include "platform/text.h"
#include "window_fixture.h"

namespace {

const long kCreationStyle = wxDIALOG_NO_PARENT | wxTAB_TRAVERSAL;

}  // namespace

TEST_F(WindowTest, FreshStartCreatesTheSettingsFileWithTheDefaultFolder) {
  ASSERT_EQ(0, std::remove("Quillbar.ini"));
  QuillbarDlg* window = MakeWindow();
  ASSERT_TRUE(window->IsReady());  // the skin comes from .\shortitem_bg.bmp
  const std::vector<std::string> expected = {
      "Load INI : .\\Quillbar.ini : Quillbar",
      "can not load main ini... generate",
      "Save INI : .\\Quillbar.ini : Quillbar",
      "RoPath = C:\\Program Files\\Gravity\\RagnarokOnline",
      "Get Skin Name : default",
      "Load Skin : C:\\Program Files\\Gravity\\RagnarokOnline\\skin\\default\\basic_interface\\"
      "shortitem_bg.bmp",
      "Load INI : .\\Skills.ini : ID2STR",
      "Load INI : .\\Skills.ini : ID2NAME",
      "LoadItemNameTable",
  };
  EXPECT_EQ(expected, TakeTrace());
  EXPECT_EQ("[Quillbar]\nRoPath=C:\\Program Files\\Gravity\\RagnarokOnline\n",
            ReadText("Quillbar.ini"));
  EXPECT_EQ(-1, window->m_nicIndex);
  EXPECT_EQ(kCreationStyle, window->GetWindowStyleFlag());
  EXPECT_EQ(wxString(".\\shortitem_bg.bmp"), QuillbarDlgTestAccess::SkinBgPath(*window));

  window->SaveSettings();
  const std::string saved = ReadText("Quillbar.ini");
  EXPECT_NE(std::string::npos, saved.find("RoPath=C:\\Program Files\\Gravity\\RagnarokOnline\n"));
  EXPECT_NE(std::string::npos, saved.find("NICIndex=-1\n"));
  EXPECT_NE(std::string::npos, saved.find("StayOnTop=0\n"));
}

TEST_F(WindowTest, SettingsValuesAreReadLikeStrtol) {
  const struct {
    const char* name;
    std::string section;
    int32_t nicIndex;
    bool onTop;
    const char* roPath;
  } cases[] = {
      {"two and on top", "NICIndex=2\nStayOnTop=1\n", 2, true, ""},
      {"negative", "NICIndex=-3\nStayOnTop=-1\n", -3, true, ""},
      {"digits then letters", "NICIndex=4abc\nStayOnTop=2x\n", 4, true, ""},
      {"no leading digits", "NICIndex=abc\nStayOnTop=abc\n", 0, false, ""},
      {"empty values", "NICIndex=\nStayOnTop=\n", -1, false, ""},
      {"zero", "NICIndex=0\nStayOnTop=0\n", 0, false, ""},
      {"key case differs", "ropath=/x\nnicindex=5\n", -1, false, ""},
      {"two equals signs", "RoPath=/a=b\n", -1, false, "/a=b"},
      {"later entry wins", "RoPath=/first\nRoPath=/second\n", -1, false, "/second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("Quillbar.ini", "[Quillbar]\n" + c.section);
    QuillbarDlg* window = MakeWindow();
    // With an unusable game folder the skin comes from the working folder.
    ASSERT_TRUE(window->IsReady());
    EXPECT_EQ(c.nicIndex, window->m_nicIndex);
    EXPECT_EQ(c.onTop ? wxSTAY_ON_TOP : kCreationStyle, window->GetWindowStyleFlag());
    EXPECT_EQ(wxString(c.roPath), QuillbarDlgTestAccess::RoPath(*window));
  }
}

TEST_F(WindowTest, MissingSectionLeavesFolderEmptyAndWritesNothing) {
  WriteText("Quillbar.ini", "[Other]\nRoPath=/elsewhere\n");
  QuillbarDlg* window = MakeWindow();
  ASSERT_TRUE(window->IsReady());
  const std::vector<std::string> trace = TakeTrace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ("RoPath = ", trace[1]);
  EXPECT_EQ("[Other]\nRoPath=/elsewhere\n", ReadText("Quillbar.ini"));
  window->SaveSettings();
  const std::string saved = ReadText("Quillbar.ini");
  EXPECT_EQ(0u, saved.find("[Other]\nRoPath=/elsewhere\n"));
  EXPECT_NE(std::string::npos, saved.find("[Quillbar]"));
  EXPECT_NE(std::string::npos, saved.find("RoPath=\n"));
}

TEST_F(WindowTest, StayOnTopTogglesBetweenTheTwoExactStyles) {
  for (const char* stored : {"0", "1"}) {
    SCOPED_TRACE(stored);
    WriteText("Quillbar.ini", std::string("[Quillbar]\nRoPath=") + dir_ + "/game\nStayOnTop=" +
                                  stored + "\n");
    QuillbarDlg* window = MakeWindow();
    const long initial = window->GetWindowStyleFlag();
    EXPECT_EQ(stored[0] == '1' ? wxSTAY_ON_TOP : kCreationStyle, initial);

    QuillbarDlgTestAccess::ToggleStayOnTop(*window);
    EXPECT_EQ(stored[0] == '1' ? kCreationStyle : wxSTAY_ON_TOP, window->GetWindowStyleFlag());
    window->SaveSettings();
    EXPECT_NE(std::string::npos,
              ReadText("Quillbar.ini").find(stored[0] == '1' ? "StayOnTop=0" : "StayOnTop=1"));

    QuillbarDlgTestAccess::ToggleStayOnTop(*window);
    EXPECT_EQ(initial, window->GetWindowStyleFlag());
  }
}

TEST_F(WindowTest, SkinFallsBackToDefaultThenWorkingFolder) {
  QuillbarDlg* window = MakeWindow();
  const wxString game = wxString::FromUTF8(dir_) + "/game";
  TakeTrace();

  EXPECT_TRUE(window->LoadSkin("sakura"));
  EXPECT_EQ(game + "\\skin\\sakura\\basic_interface\\shortitem_bg.bmp",
            QuillbarDlgTestAccess::SkinBgPath(*window));

  // A skin without its own background takes the default skin's, without complaint.
  EXPECT_TRUE(window->LoadSkin("nosuchskin"));
  EXPECT_EQ(game + "\\skin\\default\\basic_interface\\shortitem_bg.bmp",
            QuillbarDlgTestAccess::SkinBgPath(*window));

  // A corrupt default falls through to the working folder's copy.
  WriteText(dir_ + "/game/skin/default/basic_interface/shortitem_bg.bmp", "BM not really");
  EXPECT_TRUE(window->LoadSkin("nosuchskin"));
  EXPECT_EQ(wxString(".\\shortitem_bg.bmp"), QuillbarDlgTestAccess::SkinBgPath(*window));

  // Nothing loads: false, and the previous background stays.
  ASSERT_EQ(0, std::remove("shortitem_bg.bmp"));
  EXPECT_FALSE(window->LoadSkin("nosuchskin"));
  EXPECT_EQ(wxString(".\\shortitem_bg.bmp"), QuillbarDlgTestAccess::SkinBgPath(*window));
  EXPECT_TRUE(QuillbarDlgTestAccess::SkinBg(*window).IsOk());

  // Only the first path is ever traced.
  const std::vector<std::string> trace = TakeTrace();
  ASSERT_EQ(4u, trace.size());
  EXPECT_EQ("Load Skin : " + dir_ + "/game\\skin\\nosuchskin\\basic_interface\\shortitem_bg.bmp",
            trace[3]);
}

TEST_F(WindowTest, SkinNameComesFromTheWinePrefixRegistry) {
  const std::string prefix = dir_ + "/wine";
  ASSERT_EQ(0, mkdir(prefix.c_str(), 0755));
  WriteText(prefix + "/system.reg",
            "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
            "[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] 1700000000\n"
            "\"SKINNAME\"=\"sakura\"\n");
  setenv("WINEPREFIX", prefix.c_str(), 1);
  QuillbarDlg* window = MakeWindow();
  ASSERT_TRUE(window->IsReady());
  const std::vector<std::string> trace = TakeTrace();
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ("Get Skin Name : sakura", trace[2]);
  EXPECT_EQ("Load Skin : " + dir_ + "/game\\skin\\sakura\\basic_interface\\shortitem_bg.bmp",
            trace[3]);
}

// A Quillbar.ini brought from a Japanese or a European Windows system names the game
// folder in Shift-JIS or Latin-1. The folder must be found, the trace must name it as it
// is written, and the close must write the same bytes back. A skin folder whose name is
// not UTF-8, as wxDir lists it, must load that skin.
TEST_F(WindowTest, SettingsAndSkinNamesKeepTheirBytes) {
  const struct {
    const char* name;
    std::string folder;  // a folder on drive C:, as its bytes
    std::string skin;    // a skin folder name, as its bytes
  } cases[] = {
      {"Shift-JIS", "\x83Q\x81[\x83\x80", "\x83X\x83L\x83\x93"},  // "ゲーム", "スキン"
      {"Latin-1", "Jeux vid\xE9o", "Th\xE8me"},
      {"UTF-8", "ゲーム", "テーマ"},
  };
  const std::string prefix = dir_ + "/wine";
  ASSERT_EQ(0, mkdir(prefix.c_str(), 0755));
  ASSERT_EQ(0, mkdir((prefix + "/dosdevices").c_str(), 0755));
  ASSERT_EQ(0, symlink(dir_.c_str(), (prefix + "/dosdevices/c:").c_str()));
  setenv("WINEPREFIX", prefix.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The demo's game folder, moved to C:\<folder>\RO, with one more skin.
    ASSERT_EQ(0, mkdir((dir_ + "/" + c.folder).c_str(), 0755));
    ASSERT_EQ(0, rename((dir_ + "/game").c_str(), (dir_ + "/" + c.folder + "/RO").c_str()));
    const std::string skins = dir_ + "/" + c.folder + "/RO/skin/";
    ASSERT_EQ(0, rename((skins + "sakura").c_str(), (skins + c.skin).c_str()));
    const std::string ini = "[Quillbar]\r\nRoPath=C:\\" + c.folder +
                            "\\RO\r\nStayOnTop=0\r\nNICIndex=-1\r\n";
    WriteText("Quillbar.ini", ini);

    TakeTrace();
    QuillbarDlg* window = MakeWindow();
    ASSERT_TRUE(window->IsReady());
    const std::string roPath = "C:\\" + c.folder + "\\RO";
    EXPECT_EQ(roPath, platform::ToLocalBytes(QuillbarDlgTestAccess::RoPath(*window)));
    const std::vector<std::string> trace = TakeTrace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ("RoPath = " + roPath, trace[1]);
    // Found: the default skin under the folder, not the working folder's copy.
    EXPECT_EQ(roPath + "\\skin\\default\\basic_interface\\shortitem_bg.bmp",
              platform::ToLocalBytes(QuillbarDlgTestAccess::SkinBgPath(*window)));

    window->SaveSettings();
    EXPECT_EQ(ini, ReadText("Quillbar.ini"));

    // The skin command's list: every name as wxDir gives it.
    // The skin command lists the skin folder with wxDir and loads the name it gives.
    wxDir dir(platform::NativeFileName(QuillbarDlgTestAccess::RoPath(*window) + "\\skin\\"));
    ASSERT_TRUE(dir.IsOpened());
    wxString entry;
    wxString chosen;
    for (bool more = dir.GetFirst(&entry, wxEmptyString, wxDIR_DIRS); more;
         more = dir.GetNext(&entry)) {
      if (platform::ToLocalBytes(entry) == c.skin) chosen = entry;
    }
    ASSERT_FALSE(chosen.empty());
    EXPECT_TRUE(window->LoadSkin(chosen));
    EXPECT_EQ(roPath + "\\skin\\" + c.skin + "\\basic_interface\\shortitem_bg.bmp",
              platform::ToLocalBytes(QuillbarDlgTestAccess::SkinBgPath(*window)));

    ASSERT_EQ(0, rename((skins + c.skin).c_str(), (skins + "sakura").c_str()));
    ASSERT_EQ(0, rename((dir_ + "/" + c.folder + "/RO").c_str(), (dir_ + "/game").c_str()));
  }
}

TEST_F(WindowTest, SkillTableKeysAreExactText) {
  WriteText("Skills.ini", "[ID2STR]\n028=AL_HEAL\n29=AL_INCAGI=x\n");
  QuillbarDlg* window = MakeWindow();
  ASSERT_TRUE(window->IsReady());
  KeyValueMap& icons = QuillbarDlgTestAccess::SkillIconNames(*window);
  EXPECT_EQ(icons.end(), icons.find("28"));
  EXPECT_EQ(wxString("AL_HEAL"), icons["028"]);
  EXPECT_EQ(wxString("AL_INCAGI=x"), icons["29"]);
  EXPECT_TRUE(QuillbarDlgTestAccess::SkillNames(*window).empty());
}

TEST_F(WindowTest, ItemNamesKeepTheirBytes) {
  WriteText("idnum2itemdisplaynametable.txt",
            "\xEF\xBB\xBF" "501#Red_Potion#\r\n502#\xBB\xA1\xB0\xA3#\n502#Later#\r12#A#B#");
  QuillbarDlg* window = MakeWindow();
  KeyValueMap& items = QuillbarDlgTestAccess::ItemNames(*window);
  EXPECT_EQ(items.end(), items.find("501"));  // the byte-order mark belongs to the key
  EXPECT_EQ(wxString("Later"), items["502"]);
  EXPECT_EQ(wxString("A#B"), items["12"]);
  EXPECT_EQ(3u, items.size());
}

TEST_F(WindowTest, CloseSavesAndDropsLaterLists) {
  QuillbarDlg* window = MakeWindow();
  windows_.pop_back();  // the toolkit deletes it after Destroy()
  window->m_nicIndex = 3;
  // As start-up wires it: the close reaches the application before anything is saved.
  window->SetClosingHandler([] { wxGetApp().SetWindowClosing(); });
  ASSERT_FALSE(wxGetApp().IsWindowClosing());
  QuillbarDlgTestAccess::Close(*window);
  EXPECT_TRUE(wxGetApp().IsWindowClosing());
  EXPECT_NE(std::string::npos, ReadText("Quillbar.ini").find("NICIndex=3"));

  // A list that arrives from now on reaches no slot and reads no icon.
  wxGetApp().SetMainWindowForTesting(window);
  HotkeyList list;
  list.entries[0] = {0, 501, 1};
  TakeTrace();
  wxQueueEvent(wxTheApp, new HotkeyListEvent(list));
  wxTheApp->ProcessPendingEvents();
  wxGetApp().SetMainWindowForTesting(nullptr);
  EXPECT_EQ(0, HotkeySlotTestAccess::Id(*QuillbarDlgTestAccess::Slot(*window, 0)));
  EXPECT_TRUE(TakeTrace().empty());
}
