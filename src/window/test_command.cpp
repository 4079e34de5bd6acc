// The test command: fills the next slot by hand from three prompts.
#include <climits>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "window/quillbar_dlg.h"

namespace {

// A number only when the whole answer is one: optional leading white space, an optional
// sign, decimal digits, nothing after them, and within the signed 32-bit range.
bool ReadAnswer(const wxString& answer, int32_t& value) {
  long number = 0;
  if (!answer.ToLong(&number, 10)) return false;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<int32_t>(number);
  return true;
}

wxString Ask(wxWindow* owner, const wxString& prompt) {
  return wxGetTextFromUser(prompt, wxS("テキスト入力"), wxEmptyString, owner);
}

// Asks for one number; an answer that is none is said so, and gives false.
bool AskNumber(wxWindow* owner, const wxString& prompt, int32_t& value) {
  const wxString answer = Ask(owner, prompt);
  if (ReadAnswer(answer, value)) return true;
  wxMessageBox(answer + wxS("はlongに変換できませんでした。"), wxS("エラー"), wxOK, owner);
  return false;
}

}  // namespace

void QuillbarDlg::OnTest(wxCommandEvent&) {
  int32_t type = 0;
  int32_t id = 0;
  int32_t amount = 0;

  if (!AskNumber(DialogOwner(),
                 wxString::Format(wxS("タイプを入力してください。(%d)"), m_testSlotIndex), type)) {
    return;
  }
  if (type != 0 && type != 1) {
    wxMessageBox(wxS("0か1を入力してください。"), wxS("エラー"), wxOK, DialogOwner());
    return;
  }

  if (!AskNumber(DialogOwner(),
                 wxString::Format(type == 0 ? wxS("アイテムIDを入力してください。(%d)")
                                            : wxS("スキルIDを入力してください。(%d)"),
                                  m_testSlotIndex),
                 id)) {
    return;
  }

  if (!AskNumber(DialogOwner(),
                 wxString::Format(type == 0 ? wxS("個数を入力してください。(%d)")
                                            : wxS("スキルLvを入力してください。(%d)"),
                                  m_testSlotIndex),
                 amount)) {
    return;
  }

  if (SetSlot(m_testSlotIndex, type, id, amount)) {
    ++m_testSlotIndex;
    if (m_testSlotIndex > 26) m_testSlotIndex = 0;
  }
  RequestRepaint();
}
