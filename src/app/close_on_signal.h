// SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) close the bar the way its
// exit command does: the settings are saved and the process ends normally.
#pragma once

#include <signal.h>

// Installs the handlers; once, on the GUI thread, at the very start of start-up.
void CloseOnTerminationSignals();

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
