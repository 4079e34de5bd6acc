// Where the real game data lies (../shared/testdata/real beside the clone), and the skip for
// the tests that read it: an ordinary clone does not have it, and the other tests still run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testdata {

// A folder of the real game data, such as "itemnames" or "packetlengths".
inline std::string RealDataFolder(const std::string& name) {
  return std::string(QB_SHARED_DIR) + "/testdata/real/" + name;
}

inline bool HaveRealDataFolder(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_directory(RealDataFolder(name), error);
}

}  // namespace testdata

// Ends the calling test as skipped, naming the folder, when that folder of the real game data is
// absent. A folder that is there but lacks a file still fails the test.
#define QB_SKIP_WITHOUT_REAL_DATA(name)                                                    \
  do {                                                                                     \
    if (!testdata::HaveRealDataFolder(name)) {                                             \
      GTEST_SKIP() << "real game data not found: " << testdata::RealDataFolder(name)       \
                   << " is absent (it lies beside the clone, in ../shared)";               \
    }                                                                                      \
  } while (0)
