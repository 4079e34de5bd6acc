// The one slot through which platform messages reach the trace log.
#include "platform/trace_sink.h"

#include <atomic>

namespace platform {

namespace {

// Set by the GUI thread when the log opens and closes; read by whichever thread writes.
std::atomic<TraceSink> g_sink{nullptr};

}  // namespace

void SetTraceSink(TraceSink sink) { g_sink.store(sink); }

void TraceMessage(const std::string& message) {
  const TraceSink sink = g_sink.load();
  if (sink != nullptr) sink(message);
}

}  // namespace platform
