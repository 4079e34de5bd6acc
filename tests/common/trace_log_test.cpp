// The trace log: line format, messages taken as data, toolkit errors, and whole lines in
// order from several threads without the GUI thread's help.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "captured_trace.h"
#include "common/trace_log.h"

namespace {

class TraceLogTest : public testing::Test {
 protected:
  void SetUp() override { trace_.emplace(); }
  void TearDown() override { trace_.reset(); }
  // What the file holds right now, without flushing anything ourselves.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    FILE* file = trace_->file();
    // Reads from the start on each call, so Lines() returns the whole file. A line longer than the
    // 4095 characters fgets can take would come back as several entries.
    std::rewind(file);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file)) lines.emplace_back(buffer);
    return lines;
  }
  // Declared before trace_, so the toolkit is set up when the fixture is built, before SetUp makes
  // the capture, and is torn down only after it.
  wxInitializer toolkit_;
  std::optional<CapturedTrace> trace_;
};

TEST_F(TraceLogTest, LineIsTimeStampMessageAndLineEnd) {
  Trace("LoadPacketLength");
  Trace(wxString::FromUTF8("パケットの受信に失敗しました。( ERROR = 8194 )"));
  // The % signs must come out unchanged, so the message is written as given, not used as a format.
  Trace("100% of %d and %s stay");
  wxLogError("toolkit says %s", "no");
  wxLogWarning("careful");

  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(5u, lines.size());
  // The time stamp is "HH:MM:SS: ", ten characters, which is why the checks below compare
  // substr(10).
  const std::regex stamp("^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]: ");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  EXPECT_EQ("LoadPacketLength\n", lines[0].substr(10));
  EXPECT_EQ("パケットの受信に失敗しました。( ERROR = 8194 )\n", lines[1].substr(10));
  EXPECT_EQ("100% of %d and %s stay\n", lines[2].substr(10));
  EXPECT_EQ("Error: toolkit says no\n", lines[3].substr(10));
  EXPECT_EQ("Warning: careful\n", lines[4].substr(10));
}

TEST_F(TraceLogTest, FormatLineUsesTheCLocaleClock) {
  struct tm when = {};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 14;
  when.tm_hour = 14;
  when.tm_min = 3;
  when.tm_sec = 7;
  // -1 lets mktime decide daylight saving, so the local 14:03:07 comes back unchanged.
  when.tm_isdst = -1;
  EXPECT_EQ(wxString("14:03:07: x"), TraceLogTarget::FormatLine(wxLOG_Message, "x", mktime(&when)));
}

TEST_F(TraceLogTest, WorkerLinesAreWholeAndInTheFileAtOnce) {
  const int kThreads = 4;
  const int kLines = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t] {
      // Each worker attaches before its first Trace and detaches after its last.
      AttachTraceToThisThread();
      for (int i = 0; i < kLines; ++i) {
        Trace(wxString::Format("    %d: Flag=%d : ID=%d : Lv=%d", t, i, t * 100000 + i, -i));
      }
      DetachTraceFromThisThread();
    });
  }
  for (std::thread& worker : workers) worker.join();

  // No event loop ran: every line must already be in the file.
  const std::vector<std::string> lines = Lines();
  // 4 threads times 500 lines gives 2000.
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  std::vector<int> next(kThreads, 0);
  // The four spaces from the Format string plus the one after the stamp's colon give the five
  // spaces here.
  const std::regex shape("^\\d\\d:\\d\\d:\\d\\d:     (\\d): Flag=(\\d+) : ID=(\\d+) : Lv=(-?\\d+)\n$");
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    const int i = std::stoi(m[2]);
    // Only each thread's own order is checked; lines from different threads may interleave.
    EXPECT_EQ(next[t], i) << "lines of one thread keep their order";
    next[t] = i + 1;
    // The ID check catches a line made from pieces of two lines.
    EXPECT_EQ(t * 100000 + i, std::stoi(m[3]));
  }
}

}  // namespace
