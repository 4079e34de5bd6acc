// The calling thread's last-error value: the socket layer answers only true or false, and
// leaves the reason here for the caller's message.
#pragma once

void SetLastError(unsigned long value);
unsigned long GetLastError();
