// Writes trace lines to the log file, whole and flushed, in the order they were traced.
#include "common/trace_log.h"

#include <atomic>
#include <clocale>
#include <ctime>
#include <locale.h>
#include <string>

#include "platform/text.h"
#include "platform/trace_sink.h"

namespace {

std::atomic<TraceLogTarget*> g_traceTarget{nullptr};

// The time stamp always reads HH:MM:SS, whatever locale the toolkit switched the process to.
locale_t ClassicLocale() {
  static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return classic;
}

// The platform calls' messages come in the system code page, like the file names they carry.
void TracePlatformMessage(const std::string& message) {
  Trace(platform::FromLocalBytes(message));
}

}  // namespace

TraceLogTarget::TraceLogTarget(FILE* stream) : m_stream(stream) {}

wxString TraceLogTarget::FormatLine(wxLogLevel level, const wxString& message, time_t when) {
  struct tm local;
  localtime_r(&when, &local);
  char stamp[64];
  size_t n = strftime_l(stamp, sizeof stamp, "%X", &local, ClassicLocale());
  wxString line = wxString::FromAscii(stamp, n);
  line += wxS(": ");
  switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error:
      line += wxS("Error: ");
      break;
    case wxLOG_Warning:
      line += wxS("Warning: ");
      break;
    default:
      break;
  }
  line += message;
  return line;
}

void TraceLogTarget::DoLogRecord(wxLogLevel level, const wxString& message,
                                 const wxLogRecordInfo&) {
  // The record's own time stamp is only filled in when the toolkit formats one itself.
  // File and skin names go out as the bytes they were read from, whatever code page.
  const std::string line =
      platform::ToLocalBytes(FormatLine(level, message, time(nullptr))) + "\n";
  std::lock_guard<std::mutex> hold(m_lock);
  FILE* out = m_stream ? m_stream : stderr;
  fwrite(line.data(), 1, line.size(), out);
  fflush(out);
}

wxLog* InstallTraceTarget(TraceLogTarget* target) {
  g_traceTarget.store(target);
  platform::SetTraceSink(target != nullptr ? &TracePlatformMessage : nullptr);
  return wxLog::SetActiveTarget(target);
}

void AttachTraceToThisThread() {
  wxLog::SetThreadActiveTarget(g_traceTarget.load());
}

void DetachTraceFromThisThread() {
  wxLog::SetThreadActiveTarget(nullptr);
}

void Trace(const wxString& message) {
  wxLogMessage("%s", message);
}
