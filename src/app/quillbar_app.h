// The application object: start-up, shut-down, the trace log, and the meeting point of the
// GUI thread and the capture thread.
#pragma once

#include <atomic>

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
  // The capture thread clears it as the last thing it does.
  void SetCaptureAlive(bool alive);

  void OnHotkeyList(HotkeyListEvent& event);

  // For tests that drive the object without running OnInit.
  bool IsWindowClosing() const { return m_windowClosing; }
  bool IsCaptureAlive() const { return m_captureAlive.load(); }
  void SetMainWindowForTesting(QuillbarDlg* window) { m_mainWindow = window; }

 private:
  void OpenTraceLog();
  void CloseTraceLog();

  CaptureThread* m_captureThread = nullptr;  // not owned: deletes itself when it ends
  wxFFile m_logFile;
  QuillbarDlg* m_mainWindow = nullptr;       // not owned: destroys itself when it closes
  bool m_windowClosing = false;              // GUI thread only
  // Held here, not by the detached thread object, because that object deletes itself as
  // its thread ends while OnExit still waits on the flag.
  std::atomic<bool> m_captureAlive{false};
  TraceLogTarget* m_traceTarget = nullptr;   // owned while attached to the log

  wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(QuillbarDlgApp);
