// Start-up and shut-down of the program, and the hand-over of hotkey lists to the window.
#include "app/quillbar_app.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <wx/log.h>
#include <wx/msgdlg.h>

#include "app/close_on_signal.h"
#include "common/trace_log.h"
#include "capture/capture_thread.h"
#include "capture/hotkey_list_event.h"
#include "capture/packet_length_table.h"
#include "platform/file_replace.h"
#include "window/quillbar_dlg.h"

wxIMPLEMENT_APP_NO_MAIN(QuillbarDlgApp);

wxBEGIN_EVENT_TABLE(QuillbarDlgApp, wxApp)
  EVT_HOTKEY_LIST(QuillbarDlgApp::OnHotkeyList)
wxEND_EVENT_TABLE()

namespace {

void ShowError(QuillbarDlg* window, const wxString& message) {
  wxMessageBox(message, wxS("エラー"), wxOK, window->DialogOwner());
}

}  // namespace

QuillbarDlgApp::QuillbarDlgApp() = default;

QuillbarDlgApp::~QuillbarDlgApp() {
  // Start-up ended early, so OnExit did not run: the log still has to be let go.
  if (m_logFile.IsOpened() || m_traceTarget) CloseTraceLog();
}

void QuillbarDlgApp::OpenTraceLog() {
  // Opened like the files the program rewrites: a run as root never empties a file through a
  // link that another user put here, and a FIFO of that name cannot hold the start-up. When
  // it cannot be opened, the error is the one the toolkit's own open would report.
  const int fd = platform::OpenEmptiedForWriting("./debug.log");
  FILE* stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (stream != nullptr) {
    m_logFile.Attach(stream, wxS("./debug.log"));
  } else {
    const int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
    wxLogSysError(wxS("can't open file '%s'"), wxS("./debug.log"));
  }
  m_traceTarget =
      std::make_unique<TraceLogTarget>(m_logFile.IsOpened() ? m_logFile.fp() : nullptr);
  delete InstallTraceTarget(m_traceTarget.get());
}

void QuillbarDlgApp::CloseTraceLog() {
  wxLog* active = InstallTraceTarget(nullptr);
  if (active == m_traceTarget.get()) {
    m_traceTarget.reset();
  } else {
    // After a failed start-up the toolkit's own clean-up has already deleted the active
    // target, ours, before this object goes: only forget it, and leave whatever is active.
    wxLog::SetActiveTarget(active);
    static_cast<void>(m_traceTarget.release());
  }
  if (m_logFile.IsOpened()) m_logFile.Close();
}

bool QuillbarDlgApp::OnInit() {
  // First, so that a logout during start-up already waits for the close instead of killing.
  CloseOnTerminationSignals();
  OpenTraceLog();

  QuillbarDlg* window = new QuillbarDlg(nullptr, wxID_ANY, wxS("Quillbar"), wxDefaultPosition,
                                        wxDefaultSize, wxDIALOG_NO_PARENT);
  if (!window->IsReady()) return false;

  m_mainWindow = window;
  window->SetClosingHandler([this] { SetWindowClosing(); });
  SetTopWindow(window);
  window->Show(true);

  int32_t lengths[capture::kMaxPacketLengths];
  int32_t count = 0;
  if (!window->LoadPacketLength(lengths, count)) {
    ShowError(window, wxS("PacketLengthが読み込めませんでした。"));
    return false;
  }

  m_captureThread = std::make_unique<CaptureThread>(window, m_captureAlive);
  m_captureThread->SetPacketLengths(lengths, count);

  wxThreadError created;
  {
    TerminationSignalsBlocked block;  // the capture thread inherits it for its whole life
    created = m_captureThread->Create(0);
  }
  if (created != wxTHREAD_NO_ERROR) {
    // No OS thread was made: the object goes at once.
    m_captureThread.reset();
    ShowError(window, wxS("スレッドが作成できませんでした。"));
    return false;
  }

  m_captureAlive.store(true);
  if (m_captureThread->Run() != wxTHREAD_NO_ERROR) {
    // The toolkit refuses Run only for a thread that has already left its new state, so
    // it is running: stop it and join it before start-up gives up.
    m_captureThread->SetRunning(false);
    EndCaptureThread();
    ShowError(window, wxS("スレッドが開始できませんでした。"));
    return false;
  }

  m_captureThread->StartCapture();
  m_startupDone = true;
  TerminationSignalsStartUpDone();
  return true;
}

int QuillbarDlgApp::OnExit() {
  if (m_captureThread) {
    m_captureThread->StopCapture();
    m_captureThread->SetRunning(false);
    EndCaptureThread();
  }
  CloseTraceLog();
  return 0;
}

void QuillbarDlgApp::EndCaptureThread() {
  // The thread sees the stop at its next check, within about a second (its longest pause),
  // clears the alive flag as its last act and returns. Only the join tells that the toolkit's
  // clean-up of the thread has finished too: until then the process must not end, nor may
  // the object be deleted.
  m_captureThread->Wait();
  m_captureThread.reset();
}

void QuillbarDlgApp::SetWindowClosing() { m_windowClosing = true; }

bool QuillbarDlgApp::RequestClose() {
  if (!m_startupDone) return false;
  if (m_mainWindow != nullptr && !m_windowClosing) m_mainWindow->Close(true);
  return true;
}

void QuillbarDlgApp::OnHotkeyList(HotkeyListEvent& event) {
  if (m_windowClosing || m_mainWindow == nullptr) return;
  m_mainWindow->ApplyHotkeyList(event.GetList());
}
