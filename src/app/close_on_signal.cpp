// Turns the termination signals into the window's normal close, on the GUI thread.
#include "app/close_on_signal.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include <glib-unix.h>
#include <wx/app.h>

#include "app/quillbar_app.h"

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Shared between the signal handler, which runs on whichever thread the kernel picks, and the
// GUI thread. The handler may touch nothing but these lock-free atomics and the pipe.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");
// Termination signals taken so far.
std::atomic<int> g_signalsTaken{0};
// The last of them: the one a second signal found by the GUI thread ends the process with.
std::atomic<int> g_lastSignal{0};
// True while a close asked for now would be held back: during start-up, and from the moment
// the GUI thread finds a dialog in the way until the close runs.
std::atomic<bool> g_closeWaits{true};
// The writing end of the pipe through which the handler wakes the main loop; set before any
// handler is installed and never changed after (atomic all the same: the handler may run on a
// thread that the toolkit made before it was set).
std::atomic<int> g_wakeWrite{-1};

// Retries a close that could not run yet; 0 while none waits. GUI thread only.
guint g_retrySource = 0;
constexpr guint kRetryMilliseconds = 100;

// Ends the process the way the signal would have without our handler, so that whoever
// waits for it sees "killed by SIGTERM" (or SIGINT, SIGHUP). Async-signal-safe. Raised in
// the handler, the signal is blocked until the handler returns, and is taken right then.
void EndBy(int signal) {
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
}

void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  g_lastSignal.store(signal);
  // Counted before the wait is read, while the GUI thread sets the wait before it reads the
  // count: whichever comes second sees the other, so a second signal is never lost between
  // them (at worst both end the process).
  const bool first = g_signalsTaken.fetch_add(1) == 0;
  if (!first && g_closeWaits.load()) {
    // Start-up may be stuck in a call that never returns, with no main loop to run
    // anything: the decision is made here.
    EndBy(signal);
  } else {
    const char byte = 0;
    // A full pipe already wakes the loop; nothing to do about a failed write.
    ssize_t written = write(g_wakeWrite.load(), &byte, 1);
    static_cast<void>(written);
  }
  errno = savedErrno;
}

// The close runs only from the main loop itself, never from a nested one: a modal dialog, the
// popup menu or the adapter choice during start-up each run their own loop, and the code that
// opened it goes on using the window once it returns, so the window must outlive it.
bool TryClose() {
  if (g_main_depth() > 1 || wxTheApp == nullptr) return false;
  if (!wxGetApp().RequestClose()) return false;
  g_closeWaits.store(false);
  // The window is deleted when the toolkit next goes idle, which it only does after events
  // of its own; a signal is none, so wake it.
  wxWakeUpIdle();
  return true;
}

gboolean OnRetry(gpointer) {
  if (!TryClose()) return G_SOURCE_CONTINUE;
  g_retrySource = 0;
  return G_SOURCE_REMOVE;
}

// The main loop's side of the handler, on the GUI thread.
gboolean OnWake(gint fd, GIOCondition, gpointer) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
  if (g_retrySource != 0 || TryClose()) return G_SOURCE_CONTINUE;
  g_closeWaits.store(true);
  // Signals that came before this loop learnt that the close has to wait found no wait
  // set: more than one means a second one came while the first waited.
  if (g_signalsTaken.load() > 1) EndBy(g_lastSignal.load());
  g_retrySource = g_timeout_add(kRetryMilliseconds, &OnRetry, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void CloseOnTerminationSignals() {
  int ends[2];
  // Without the pipe a signal could not reach the main loop: the signals then keep their
  // default action and end the bar without saving, which still ends it.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_wakeWrite.store(ends[1]);
  g_unix_fd_add(ends[0], G_IO_IN, &OnWake, nullptr);

  struct sigaction ours = {};
  ours.sa_handler = &OnTerminationSignal;
  // One handler at a time; calls that a signal interrupts go on as if nothing happened.
  sigemptyset(&ours.sa_mask);
  for (int signal : kTerminationSignals) sigaddset(&ours.sa_mask, signal);
  ours.sa_flags = SA_RESTART;
  for (int signal : kTerminationSignals) {
    struct sigaction current;
    // Whoever started us asked for this signal to be ignored (nohup, for SIGHUP): it stays
    // so. The disposition is inherited through exec, and nothing in the toolkit's own
    // start-up touches it, so it is still the one the process started with.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &ours, nullptr);
  }
}

void TerminationSignalsStartUpDone() {
  // A signal taken during start-up still waits for its close, which the main loop runs next.
  g_closeWaits.store(g_signalsTaken.load() > 0);
}

TerminationSignalsBlocked::TerminationSignalsBlocked() {
  sigset_t block;
  sigemptyset(&block);
  for (int signal : kTerminationSignals) sigaddset(&block, signal);
  pthread_sigmask(SIG_BLOCK, &block, &m_previous);
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}
