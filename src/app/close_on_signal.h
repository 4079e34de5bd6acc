// SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) close the bar the way its
// exit command does: the settings are saved and the process ends normally.
#pragma once

#include <signal.h>

// Installs the handlers; once, on the GUI thread, at the very start of start-up. A signal
// that the process was started with ignored (nohup ignores SIGHUP) is left ignored.
//
// Until start-up has finished, and whenever a dialog or the popup menu holds the close
// back, a close asked for by a signal waits. A further termination signal while it waits
// ends the process at once, killed by that signal: two Ctrl+C always stop the bar, even
// with start-up stuck in a call that never returns.
void CloseOnTerminationSignals();

// Start-up has finished: from now on a close asked for by a signal waits only behind a
// dialog or the popup menu. GUI thread.
void TerminationSignalsStartUpDone();

// While it lives, the calling thread blocks the termination signals, so a thread it creates
// inherits the block and never takes them: the capture thread's waits are never cut short.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked();
  ~TerminationSignalsBlocked();
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

 private:
  sigset_t m_previous;
};
