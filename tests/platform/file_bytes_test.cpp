// Tests of the whole-file reader under the settings, registry, table and bitmap loads.
#include "platform/file_bytes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class FileBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qb_file_bytes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
};

TEST_F(FileBytesTest, Outcomes) {
  // Longer than one read, with NUL and CR bytes that must come back as they are.
  std::string large(200000, 'x');
  large[0] = '\0';
  large[65536] = '\r';
  large.back() = '\xff';
  ASSERT_EQ(mkdir((dir_ + "/Folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string path;
    platform::FileRead outcome;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"small file", Write("small.ini", "[S]\r\nk=v\r\n"), platform::FileRead::kRead,
       "[S]\r\nk=v\r\n"},
      {"empty file", Write("empty.ini", ""), platform::FileRead::kRead, ""},
      {"file of many reads", Write("large.bin", large), platform::FileRead::kRead, large},
      {"missing file", dir_ + "/missing.ini", platform::FileRead::kMissing, ""},
      {"missing folder", dir_ + "/none/missing.ini", platform::FileRead::kMissing, ""},
      {"folder", dir_ + "/Folder", platform::FileRead::kFailed, ""},
      // A device that never ends must not be read until memory runs out.
      {"endless device", "/dev/zero", platform::FileRead::kFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "left over from before";
    EXPECT_EQ(platform::ReadWholeFile(c.path, bytes), c.outcome);
    EXPECT_EQ(bytes, c.bytes);
    bytes = "left over from before";
    EXPECT_EQ(platform::ReadFileBytes(c.path, bytes), c.outcome == platform::FileRead::kRead);
    EXPECT_EQ(bytes, c.bytes);
  }
}

}  // namespace
