// Turns the termination signals into the window's normal close, on the GUI thread.
#include "app/close_on_signal.h"

#include <pthread.h>

#include <glib-unix.h>
#include <wx/app.h>

#include "app/quillbar_app.h"

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Retries a close that could not run yet; 0 while none waits. GUI thread only.
guint g_retrySource = 0;
constexpr guint kRetryMilliseconds = 100;

// The close runs only from the main loop itself, never from a nested one: a modal dialog, the
// popup menu or the adapter choice during start-up each run their own loop, and the code that
// opened it goes on using the window once it returns, so the window must outlive it.
bool TryClose() {
  if (g_main_depth() > 1 || wxTheApp == nullptr) return false;
  if (!wxGetApp().RequestClose()) return false;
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

// GLib calls this from the main context on the GUI thread. Its own signal handler, which may
// run on any thread, only notes the signal and wakes the loop, so nothing here runs in
// signal context.
gboolean OnSignal(gpointer) {
  if (g_retrySource == 0 && !TryClose()) {
    g_retrySource = g_timeout_add(kRetryMilliseconds, &OnRetry, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void CloseOnTerminationSignals() {
  for (int signal : kTerminationSignals) g_unix_signal_add(signal, &OnSignal, nullptr);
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
