// The trace log written to a temporary file for the length of one test; whatever target was
// active before is put back when it goes.
#pragma once

#include <cstdio>
#include <memory>

#include <wx/log.h>

#include "common/trace_log.h"

class CapturedTrace {
 public:
  CapturedTrace()
      : file_(std::tmpfile()), target_(std::make_unique<TraceLogTarget>(file_)) {
    previous_ = InstallTraceTarget(target_.get());
  }
  ~CapturedTrace() {
    InstallTraceTarget(nullptr);
    wxLog::SetActiveTarget(previous_);
    target_.reset();
    if (file_ != nullptr) std::fclose(file_);
  }
  CapturedTrace(const CapturedTrace&) = delete;
  CapturedTrace& operator=(const CapturedTrace&) = delete;

  // The file the trace lines go to, read by each test its own way.
  FILE* file() const { return file_; }

 private:
  FILE* file_;
  std::unique_ptr<TraceLogTarget> target_;
  wxLog* previous_ = nullptr;
};
