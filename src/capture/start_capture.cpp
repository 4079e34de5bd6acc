// Starting the capture: the socket service, the adapter address (stored, only one, or the
// user's choice) and the raw socket; every failure is shown and leaves the bar running.
#include <cstring>

#include <wx/arrstr.h>

#include "common/trace_log.h"
#include "capture/capture_thread.h"
#include "net/raw_socket.h"
#include "platform/last_error.h"

namespace {


wxString DottedAddress(AdapterAddress address) {
  uint8_t b[4];
  std::memcpy(b, &address, sizeof b);
  return wxString::Format(wxS("%d.%d.%d.%d"), b[0], b[1], b[2], b[3]);
}

// Turns the error code left by a failed adapter listing into the message shown; any code without a
// case gets the last message.
wxString AddressListMessage(unsigned long error) {
  switch (error) {
    case ERR_SOCKET_IN_USE:
      return wxS("Socketを使用中です。");
    case ERR_WINSOCK_NOT_READY:
      return wxS("WinSock2の初期化が完了していません。");
    case ERR_SOCKET_CREATE:
      return wxS("WSASocketによるRAW Socketの作成に失敗しました。");
    case ERR_ADDRESS_LIST_QUERY:
      return wxS("アダプタ一覧の取得(ADDRESS_LIST_QUERY)の初期化に失敗しました。");
    default:
      return wxS("原因不明のエラーが発生しました。");
  }
}

// Same mapping for a failed socket opening, where binding and promiscuous mode can also fail; any
// other code gets the default message.
wxString OpenMessage(unsigned long error) {
  switch (error) {
    case ERR_SOCKET_IN_USE:
      return wxS("Socketを使用中です。");
    case ERR_SOCKET_CREATE:
      return wxS("WSASocketによるRAW Socketの作成に失敗しました。");
    case ERR_BIND:
      return wxS("Socketのバインドに失敗しました。");
    case ERR_PROMISCUOUS:
      return wxS("プロミスキャスモードの設定に失敗しました。");
    default:
      return wxS("原因不明のエラーが発生しました。");
  }
}

}  // namespace

void CaptureThread::ShowError(const wxString& message) {
  m_dialog->ShowMessage(message, wxS("エラー"));
}

bool CaptureThread::StartCapture() {
  Trace(wxS("StartCapture"));

  if (!InitWinsock()) {
    ShowError(wxS("WinSock2の初期化に失敗しました。"));
    return false;
  }

  AdapterAddress addresses[kMaxAdapterAddresses] = {};
  int32_t count = 0;
  if (!ListAdapterAddresses(addresses, count)) {
    ShowError(AddressListMessage(GetLastError()));
    return false;
  }

  // A negative index means no adapter was kept: with none or one adapter, index 0 is taken without
  // asking.
  int32_t index = m_dialog->AdapterIndex();
  if (index < 0) {
    if (count < 2) {
      index = 0;
    } else {
      wxArrayString choices;
      for (int32_t i = 0; i < count; ++i) choices.Add(DottedAddress(addresses[i]));
      index = m_dialog->ChooseFromList(wxS("使用するアダプタを選択してください。"), wxS("アダプタ"),
                                       choices);
    }
    // Stored whatever it is, a cancelled choice's -1 too: the settings keep it.
    m_dialog->SetAdapterIndex(index);
  }

  // Catches a cancelled choice and a kept index the current list no longer has; with no adapter at
  // all, index 0 fails here, since 0 >= 0.
  if (index < 0 || index >= count) {
    ShowError(wxS("正しく選択してください。"));
    return false;
  }

  const AdapterAddress address = addresses[index];
  Trace(wxS("Address : ") + DottedAddress(address));

  if (OpenRawSocket(address)) {
    // Set only after the socket opened, so a failed start never marks the capture as running.
    m_capturing.store(true, std::memory_order_release);
    Trace(wxS("\tSuccess"));
    return true;
  }
  // Read right after the failed call, before anything else can change the last error.
  ShowError(OpenMessage(GetLastError()));
  return false;
}
