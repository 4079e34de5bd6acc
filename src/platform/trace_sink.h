// Lets the platform calls say why they left a file alone, in the program's trace log, without
// depending on the layers above that own that log.
#pragma once

#include <string>

namespace platform {

// Receives one finished message in the system code page. It may be called from any thread.
using TraceSink = void (*)(const std::string& message);

// The trace log installs its sink here; null (the start state) drops the messages.
void SetTraceSink(TraceSink sink);

// Hands one message to the installed sink, if any.
void TraceMessage(const std::string& message);

}  // namespace platform
