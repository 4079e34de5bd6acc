// The trace log "./debug.log": one time-stamped line per message, each written whole and
// flushed at once, from whichever thread traces it.
#pragma once

#include <cstdio>
#include <mutex>

#include <wx/log.h>
#include <wx/string.h>

class TraceLogTarget : public wxLog {
 public:
  // Writes to `stream`, or to standard error when it is null (the log file could not be
  // opened). The stream stays the caller's.
  explicit TraceLogTarget(FILE* stream);

  // The line exactly as it goes to the file, without its line end: "%X" time stamp of
  // `when` (C locale, so HH:MM:SS), ": ", a level prefix for the toolkit's own errors and
  // warnings, then the message unchanged.
  static wxString FormatLine(wxLogLevel level, const wxString& message, time_t when);

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& message,
                   const wxLogRecordInfo& info) override;

 private:
  FILE* m_stream;
  // Both threads trace; one line at a time keeps every line whole and in write order.
  std::mutex m_lock;
};

// Installs `target` as the program's trace target, for the GUI thread and as the target
// that worker threads attach to. Null detaches it. Returns the previous active target.
wxLog* InstallTraceTarget(TraceLogTarget* target);

// Worker threads call this first: without a target of their own, the toolkit would buffer
// their lines until the GUI thread is idle and lose them if the target is gone by then.
void AttachTraceToThisThread();
void DetachTraceFromThisThread();

// Traces a finished message, which is passed as data and never taken as a format.
void Trace(const wxString& message);
