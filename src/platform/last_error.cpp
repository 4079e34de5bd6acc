// The calling thread's last-error value: one per thread, like the system's own.
#include "platform/last_error.h"

namespace {
thread_local unsigned long t_lastError = 0;
}

void SetLastError(unsigned long value) { t_lastError = value; }

unsigned long GetLastError() { return t_lastError; }
