// The bar window on a real display: slot content and icons with their trace, painting,
// hotkey lists, settings and the stay-on-top state, skins.
#include <climits>
#include <cstdlib>
#include <tuple>

#include <wx/app.h>
#include <wx/utils.h>

#include "window_fixture.h"

namespace {

const wxColour kPotionRed(220, 30, 30);
const wxColour kWell(24, 30, 48);

wxColour Pixel(const wxImage& image, int x, int y) {
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Pixels within `tolerance` of `colour` on every channel (text edges are antialiased).
int CountColour(const wxImage& image, wxRect area, const wxColour& colour, int tolerance = 0) {
  area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
  int count = 0;
  for (int y = area.GetTop(); y <= area.GetBottom(); ++y) {
    for (int x = area.GetLeft(); x <= area.GetRight(); ++x) {
      const wxColour p = Pixel(image, x, y);
      if (std::abs(p.Red() - colour.Red()) <= tolerance &&
          std::abs(p.Green() - colour.Green()) <= tolerance &&
          std::abs(p.Blue() - colour.Blue()) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

// Lets the display deliver what it has queued: waits until `paints` has stopped changing
// for a while (or a generous bound has passed), so a paint still on its way is counted.
void SettlePaints(const int& paints) {
  int seen = -1;
  int quiet = 0;
  for (int round = 0; round < 400 && quiet < 20; ++round) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
    quiet = paints == seen ? quiet + 1 : 0;
    seen = paints;
  }
}

// A pixel inside the demo potion icon, away from the key labels: icon (11, 18).
wxPoint PotionBody(int slot) { return HotkeySlot::CellOrigin(slot) + wxPoint(5 + 11, 5 + 18); }

}  // namespace

TEST_F(WindowTest, SetContentLoadsIconsAndTracesEachAttempt) {
  QuillbarDlg* window = MakeWindow();
  ASSERT_TRUE(window->IsReady());
  HotkeySlot& slot = *QuillbarDlgTestAccess::Slot(*window, 0);
  TakeTrace();

  struct Case {
    const char* name;
    int32_t type, id, amount;
    std::vector<std::string> trace;
    bool result;
    bool hasIcon;
  };
  const std::string item = "        LoadFile : ";
  const std::string placeholder = "        LoadFile : .\\no_image.bmp";
  const Case cases[] = {
      {"item 501", 0, 501, 3, {item + ".\\0item\\00501.bmp"}, true, true},
      {"item -1", 0, -1, 1, {item + ".\\0item\\-0001.bmp", placeholder}, true, true},
      {"item 65536", 0, 65536, 1, {item + ".\\0item\\65536.bmp", placeholder}, true, true},
      {"item 131072", 0, 131072, 1, {item + ".\\0item\\131072.bmp", placeholder}, true, true},
      {"skill found", 1, 28, 10, {item + ".\\0skill\\al_heal.bmp"}, true, true},
      {"skill not found", 1, 9999, 5, {item + ".\\0skill\\.bmp", placeholder}, true, true},
      {"type 7", 7, 5, 1, {item, placeholder}, true, true},
      {"empty item", 0, 0, 9, {}, true, false},
      {"empty skill", 1, 0, 9, {}, true, false},
      {"empty type 7", 7, 0, 9, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, slot.SetContent(c.type, c.id, c.amount));
    EXPECT_EQ(c.trace, TakeTrace());
    EXPECT_EQ(c.type, HotkeySlotTestAccess::Type(slot));
    EXPECT_EQ(c.id, HotkeySlotTestAccess::Id(slot));
    EXPECT_EQ(c.amount, HotkeySlotTestAccess::Amount(slot));
    EXPECT_EQ(c.hasIcon, HotkeySlotTestAccess::HasIcon(slot));
    EXPECT_EQ(c.hasIcon, HotkeySlotTestAccess::IconOk(slot));
  }
  // The icon name is lower-cased for the path only; the table keeps it as loaded.
  EXPECT_EQ(wxString("AL_HEAL"), QuillbarDlgTestAccess::SkillIconNames(*window)["28"]);
}

TEST_F(WindowTest, BothIconsMissingKeepsHasIconAndShowsNothing) {
  QuillbarDlg* window = MakeWindow();
  HotkeySlot& slot = *QuillbarDlgTestAccess::Slot(*window, 4);
  ASSERT_TRUE(slot.SetContent(0, 501, 1));
  ASSERT_EQ(0, std::remove("no_image.bmp"));
  TakeTrace();

  EXPECT_FALSE(slot.SetContent(0, 777, 2));
  EXPECT_EQ((std::vector<std::string>{"        LoadFile : .\\0item\\00777.bmp",
                                      "        LoadFile : .\\no_image.bmp"}),
            TakeTrace());
  EXPECT_TRUE(HotkeySlotTestAccess::HasIcon(slot));   // left as it was
  EXPECT_FALSE(HotkeySlotTestAccess::IconOk(slot));   // but nothing to draw
  EXPECT_EQ(777, HotkeySlotTestAccess::Id(slot));

  const wxImage image = Render(*window);
  EXPECT_NE(kPotionRed, Pixel(image, PotionBody(4).x, PotionBody(4).y));

  EXPECT_TRUE(slot.SetContent(0, 0, 0));
  EXPECT_FALSE(HotkeySlotTestAccess::HasIcon(slot));
}

TEST_F(WindowTest, ReplacingContentShowsTheLastIconOfEachSlot) {
  QuillbarDlg* window = MakeWindow();
  int last[kHotkeySlotCount] = {};
  for (int i = 0; i < 300; ++i) {
    window->SetSlot(i % 27, i % 3, i % 2 ? 501 : 0, i);
    last[i % 27] = i;
  }
  // Each slot shows the icon of its last entry and nothing left over from earlier ones: the
  // potion exactly where the last entry was item 501.
  const wxImage image = Render(*window);
  for (int slot = 0; slot < kHotkeySlotCount; ++slot) {
    const bool potion = last[slot] % 3 == 0 && last[slot] % 2 == 1;
    EXPECT_EQ(potion, Pixel(image, PotionBody(slot).x, PotionBody(slot).y) == kPotionRed)
        << slot;
    EXPECT_EQ(last[slot] % 2 == 1, HotkeySlotTestAccess::IconOk(
                                       *QuillbarDlgTestAccess::Slot(*window, slot)))
        << slot;
  }
}

TEST_F(WindowTest, SetSlotRefusesIndicesOutsideTheBar) {
  QuillbarDlg* window = MakeWindow();
  TakeTrace();
  for (int32_t index : {-1, 27, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(window->SetSlot(index, 0, 501, 1)) << index;
  }
  EXPECT_TRUE(TakeTrace().empty());
  EXPECT_TRUE(window->SetSlot(0, 0, 0, 0));  // an empty slot emptied again: no trace
  EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(WindowTest, SlotsLandInTheirCells) {
  QuillbarDlg* window = MakeWindow();
  const struct {
    int slot;
    wxPoint cell;
  } cells[] = {{0, {0, 68}}, {8, {232, 68}}, {9, {0, 0}}, {17, {232, 0}}, {18, {0, 34}},
               {26, {232, 34}}};
  for (const auto& c : cells) EXPECT_EQ(c.cell, HotkeySlot::CellOrigin(c.slot)) << c.slot;

  const wxImage empty = Render(*window);
  for (const auto& c : cells) window->SetSlot(c.slot, 0, 501, 1);
  const wxImage filled = Render(*window);
  for (const auto& c : cells) {
    SCOPED_TRACE(c.slot);
    const wxPoint body = c.cell + wxPoint(16, 23);
    EXPECT_NE(kPotionRed, Pixel(empty, body.x, body.y));
    EXPECT_EQ(kPotionRed, Pixel(filled, body.x, body.y));
    // The icon's magenta corner lets the background through.
    EXPECT_EQ(Pixel(empty, c.cell.x + 6, c.cell.y + 27), Pixel(filled, c.cell.x + 6, c.cell.y + 27));
  }
  // A slot left empty stays empty.
  EXPECT_NE(kPotionRed, Pixel(filled, PotionBody(1).x, PotionBody(1).y));
}

TEST_F(WindowTest, LevelIsDrawnOnlyForSkillsWithANonZeroAmount) {
  QuillbarDlg* window = MakeWindow();
  const struct {
    const char* name;
    int32_t type, id, amount;
    bool level;
  } cases[] = {
      {"skill level 10", 1, 28, 10, true},   {"skill level -1", 1, 28, -1, true},
      {"skill level 0", 1, 28, 0, false},    {"item count 5", 0, 501, 5, false},
      {"type 2 placeholder", 2, 5, 3, false}, {"emptied skill", 1, 0, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window->SetSlot(12, c.type, c.id, c.amount);
    const wxImage image = Render(*window);
    const wxPoint cell = HotkeySlot::CellOrigin(12);
    EXPECT_EQ(wxPoint(87, 0), cell);
    const int black = CountColour(image, wxRect(cell.x + 20, cell.y + 20, 16, 14), *wxBLACK);
    EXPECT_EQ(c.level, black > 0) << black;
  }
}

TEST_F(WindowTest, EmptyBarShowsRowsPageNumbersAndBothLabelPasses) {
  QuillbarDlg* window = MakeWindow();
  const wxImage image = Render(*window);
  // Three rows of the skin: a slot well in each row.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(kWell, Pixel(image, 20, 34 * row + 28)) << row;
  // The page numbers are black text at the right end of each row.
  for (int row = 0; row < 3; ++row) {
    EXPECT_GT(CountColour(image, wxRect(266, 34 * row + 11, 12, 16), *wxBLACK, 60), 0) << row;
  }
  const wxColour firstPass(255, 128, 0);
  const wxColour secondPass = wxTheColourDatabase->Find("ORANGE");
  EXPECT_EQ(wxColour(204, 50, 50), secondPass);
  for (int slot : {0, 8, 18, 26, 13}) {
    SCOPED_TRACE(slot);
    const wxPoint cell = HotkeySlot::CellOrigin(slot);
    const wxRect label(cell.x, std::max(0, cell.y - 3), 29, 22);
    EXPECT_GT(CountColour(image, label, firstPass, 24), 0);
    EXPECT_GT(CountColour(image, label, secondPass, 24), 0);
  }
}

TEST_F(WindowTest, HotkeyListWidensFieldsAndRepaintsOnce) {
  QuillbarDlg* window = MakeWindow();
  HotkeyList list;
  list.entries[0] = {0, 501, static_cast<int16_t>(0xFFFF)};
  list.entries[1] = {0x80, 5, 1};
  list.entries[2] = {1, 28, 10};
  list.entries[26] = {0, -1, 2};
  // The bar on screen, its paints counted as they reach the canvas, once it has settled.
  window->Show();
  int paints = 0;
  QuillbarDlgTestAccess::Canvas(*window)->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
    ++paints;
    event.Skip();
  });
  SettlePaints(paints);
  paints = 0;
  TakeTrace();
  window->ApplyHotkeyList(list);
  SettlePaints(paints);
  EXPECT_EQ(1, paints);

  HotkeySlot& s0 = *QuillbarDlgTestAccess::Slot(*window, 0);
  HotkeySlot& s1 = *QuillbarDlgTestAccess::Slot(*window, 1);
  HotkeySlot& s26 = *QuillbarDlgTestAccess::Slot(*window, 26);
  EXPECT_EQ(-1, HotkeySlotTestAccess::Amount(s0));
  EXPECT_EQ(128, HotkeySlotTestAccess::Type(s1));
  EXPECT_TRUE(HotkeySlotTestAccess::HasIcon(s1));  // the placeholder
  EXPECT_EQ(-1, HotkeySlotTestAccess::Id(s26));
  const std::vector<std::string> trace = TakeTrace();
  const std::vector<std::string> expected = {
      "        LoadFile : .\\0item\\00501.bmp", "        LoadFile : ",
      "        LoadFile : .\\no_image.bmp",     "        LoadFile : .\\0skill\\al_heal.bmp",
      "        LoadFile : .\\0item\\-0001.bmp", "        LoadFile : .\\no_image.bmp"};
  EXPECT_EQ(expected, trace);

  paints = 0;
  window->ApplyHotkeyList(list);  // applied again: loaded again, one more repaint
  SettlePaints(paints);
  EXPECT_EQ(1, paints);
  EXPECT_EQ(expected, TakeTrace());
}
