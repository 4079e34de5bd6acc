// The calling thread's last-error value, which the socket layer leaves for its caller.
// A Windows build includes <windows.h> instead of this header.
#pragma once

void SetLastError(unsigned long value);
unsigned long GetLastError();
