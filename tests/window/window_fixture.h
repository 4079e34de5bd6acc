// Shared fixture of the window tests: a demo working folder as the current directory, a
// captured trace, and access to the window's and slots' state.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "app/quillbar_app.h"
#include "captured_trace.h"
#include "common/trace_log.h"
#include "slots/hotkey_slot.h"
#include "window/quillbar_dlg.h"

// Hands tests references and pointers into a QuillbarDlg's own members. They stay valid only while
// that window exists.
class QuillbarDlgTestAccess {
 public:
  // `i` is not range-checked. The returned pointer remains owned by the window's slot array.
  static HotkeySlot* Slot(QuillbarDlg& w, int i) { return w.m_slots[i].get(); }
  static const wxString& RoPath(QuillbarDlg& w) { return w.m_roPath; }
  static const wxString& SkinBgPath(QuillbarDlg& w) { return w.m_skinBgPath; }
  static const wxBitmap& SkinBg(QuillbarDlg& w) { return w.m_skinBg; }
  static wxWindow* Canvas(QuillbarDlg& w) { return w.m_canvas; }
  static KeyValueMap& SkillIconNames(QuillbarDlg& w) { return w.m_skillIconNames; }
  static KeyValueMap& SkillNames(QuillbarDlg& w) { return w.m_skillNames; }
  static KeyValueMap& ItemNames(QuillbarDlg& w) { return w.m_itemNames; }
  // Calls the handler directly with a default-built event, so no event loop or real menu command
  // is involved.
  static void ToggleStayOnTop(QuillbarDlg& w) {
    wxCommandEvent event;
    w.OnStayOnTop(event);
  }
  // Runs the close handler directly with a default wxCloseEvent.
  static void Close(QuillbarDlg& w) {
    wxCloseEvent event;
    w.OnClose(event);
  }
};

class HotkeySlotTestAccess {
 public:
  static int32_t Type(const HotkeySlot& s) { return s.m_type; }
  static int32_t Id(const HotkeySlot& s) { return s.m_id; }
  static int32_t Amount(const HotkeySlot& s) { return s.m_amount; }
  static bool HasIcon(const HotkeySlot& s) { return s.m_hasIcon; }
  static bool IconOk(const HotkeySlot& s) { return s.m_icon.IsOk(); }
};

// A file that cannot be opened yields the empty string.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk when this
// returns.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh copy of the demo working folder as the current directory, with no Wine prefix.
class WindowTest : public testing::Test {
 protected:
  // The demo folder becomes the working directory, so relative names such as ".\\Skills.ini" land
  // in it. HOME points there as well, so with WINEPREFIX unset the prefix falls back to a folder
  // inside this copy. The trace is started last, after the folder exists.
  void SetUp() override {
    char pattern[] = "/tmp/qb-window-XXXXXX";
    dir_ = mkdtemp(pattern);
    const std::string make = std::string("python3 ") + QB_SOURCE_DIR +
                             "/tools/make_demo_folder.py " + dir_ + " > /dev/null";
    ASSERT_EQ(0, std::system(make.c_str()));
    ASSERT_EQ(0, chdir(dir_.c_str()));
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("WINEPREFIX");
    trace_.emplace();
  }

  void TearDown() override {
    // The trace is closed first, and the test then leaves the folder before deleting it.
    trace_.reset();
    ASSERT_EQ(0, chdir("/"));
    std::system(("rm -rf " + dir_).c_str());
  }

  // Trace lines since the last call, without their time stamps.
  std::vector<std::string> TakeTrace() {
    // The trace is flushed, then read from the offset where the previous call stopped, and the new
    // end is remembered. Each line is cut after its first ": ". A line longer than the 4096-byte
    // buffer comes back in pieces.
    FILE* file = trace_->file();
    std::fflush(file);
    std::vector<std::string> lines;
    std::fseek(file, traceRead_, SEEK_SET);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file)) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      const size_t stamp = line.find(": ");
      lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    }
    traceRead_ = std::ftell(file);
    return lines;
  }

  // The window is kept in windows_ and deleted in the fixture's destructor. That runs after
  // TearDown, so after the trace is closed and the folder is removed.
  QuillbarDlg* MakeWindow() {
    QuillbarDlg* window = new QuillbarDlg(nullptr, wxID_ANY, wxS("Quillbar"), wxDefaultPosition,
                                          wxDefaultSize, wxDIALOG_NO_PARENT);
    windows_.push_back(window);
    return window;
  }

  // The bar as it paints itself, 280 by 102 pixels over a white surface.
  static wxImage Render(QuillbarDlg& window) {
    // The memory DC lives in an inner scope so that it releases the bitmap before ConvertToImage
    // reads it.
    wxBitmap bitmap(280, 102, 24);
    {
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      window.PaintBar(dc);
    }
    return bitmap.ConvertToImage();
  }

  std::string dir_;
  std::optional<CapturedTrace> trace_;
  // Byte offset in the trace file up to which TakeTrace has already returned lines.
  long traceRead_ = 0;
  std::vector<QuillbarDlg*> windows_;

 public:
  ~WindowTest() override {
    for (QuillbarDlg* window : windows_) delete window;
  }
};
