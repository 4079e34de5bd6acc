// The application object: start-up, shut-down, the trace log, and the meeting point of the
// GUI thread and the capture thread.
#pragma once

#include <atomic>
#include <memory>

#include <wx/app.h>
#include <wx/ffile.h>

class CaptureThread;
class QuillbarDlg;
class TraceLogTarget;
class HotkeyListEvent;

class QuillbarDlgApp : public wxApp {
 public:
  QuillbarDlgApp();
  ~QuillbarDlgApp() override;

  bool OnInit() override;
  int OnExit() override;

  // From the close request on, every hotkey list is dropped.
  void SetWindowClosing();
  // A close that does not come from the window itself (a termination signal): closes the
  // window the way its exit command does. False while start-up is still running, so the
  // caller asks again later; once the window is closing there is nothing left to do.
  bool RequestClose();

  void OnHotkeyList(HotkeyListEvent& event);

  // For tests that drive the object without running OnInit.
  bool IsWindowClosing() const { return m_windowClosing; }
  void SetMainWindowForTesting(QuillbarDlg* window) { m_mainWindow = window; }

 private:
  void OpenTraceLog();
  void CloseTraceLog();

  void EndCaptureThread();

  // Owned: joined, then deleted, before the process may end.
  std::unique_ptr<CaptureThread> m_captureThread;
  wxFFile m_logFile;
  QuillbarDlg* m_mainWindow = nullptr;       // not owned: destroys itself when it closes
  bool m_windowClosing = false;              // GUI thread only
  bool m_startupDone = false;                // GUI thread only; set once OnInit succeeded
  // Cleared by the capture thread as its last act; the join that follows it is what
  // tells OnExit that the thread's OS thread has really ended.
  std::atomic<bool> m_captureAlive{false};
  // Ours from OpenTraceLog on, except after a failed start-up: the toolkit's clean-up then
  // deletes the active target itself (see CloseTraceLog).
  std::unique_ptr<TraceLogTarget> m_traceTarget;

  wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(QuillbarDlgApp);
