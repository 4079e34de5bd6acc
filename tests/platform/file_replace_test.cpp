// Tests of the trace log's open, which finds its file the way the settings and registry
// writers do.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "file_write_conditions.h"

namespace {

// Run as root, the log that every start empties is emptied through the player's links only;
// a FIFO or a device of its name is not opened, so nothing waits for a reader.
TEST(TraceLogOpenTest, LinksSharedFoldersAndDevices) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of another user";
  for (const file_conditions::PlaceCase& c : file_conditions::PlaceCases()) {
    file_conditions::CheckPlace(
        c, "debug.log", "the last run's trace\n",
        [](const std::string& now) { return now == "this run\n"; },
        [](const std::string& folder) {
          const int fd = platform::OpenEmptiedForWriting(folder + "/debug.log");
          if (fd < 0) return false;
          const std::string line = "this run\n";
          const bool wrote = write(fd, line.data(), line.size()) ==
                             static_cast<ssize_t>(line.size());
          return close(fd) == 0 && wrote;
        },
        1);
  }
}

}  // namespace
