// SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) close the bar the way its
// exit command does: the settings are saved and the process ends normally.
#pragma once

// Installs the handlers; once, on the GUI thread, at the very start of start-up.
void CloseOnTerminationSignals();
