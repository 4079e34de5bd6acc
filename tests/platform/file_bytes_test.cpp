// Tests of the whole-file reader under the settings, registry, table and bitmap loads.
#include "platform/file_bytes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <wx/bitmap.h>

#include "common/bitmap_file.h"
#include "file_write_conditions.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "window/table_file.h"

namespace {

// Each test gets a fresh folder from mkdtemp, removed whole in TearDown; Write puts bytes under a
// name there and returns the full path.
class FileBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array; if it fails,
    // the ASSERT ends SetUp before dir_ is set.
    char pattern[] = "/tmp/qb_file_bytes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // path is returned; binary mode keeps "\r\n" exactly.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
};

TEST_F(FileBytesTest, Outcomes) {
  // Longer than one read, with NUL and CR bytes that must come back as they are.
  std::string large(200000, 'x');
  large[0] = '\0';
  // Index 65536 is the first byte after the first 64 KiB, so a CR sits just past that boundary.
  large[65536] = '\r';
  large.back() = '\xff';
  // A folder under a file's name exists but is no file, so the expected outcome is kFailed and not
  // kMissing.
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
  // Each path goes through both readers; ReadFileBytes must return true exactly when ReadWholeFile
  // gives kRead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Junk is put in first so the check also proves that every outcome, failures included, leaves
    // only the expected bytes (empty unless read).
    std::string bytes = "left over from before";
    EXPECT_EQ(platform::ReadWholeFile(c.path, bytes), c.outcome);
    EXPECT_EQ(bytes, c.bytes);
    bytes = "left over from before";
    EXPECT_EQ(platform::ReadFileBytes(c.path, bytes), c.outcome == platform::FileRead::kRead);
    EXPECT_EQ(bytes, c.bytes);
  }
}

// Every file the program reads, with what "cannot be read" means for it.
struct Reader {
  const char* name;
  const char* fileName;
  // Runs one loader on its file in `folder` and returns true when that loader reported, in its own
  // terms, that the file could not be read.
  std::function<bool(const std::string& folder)> cannotRead;
};

std::vector<Reader> Readers() {
  return {
      {"whole-file read", "any.bin",
       [](const std::string& folder) {
         std::string bytes;
         return platform::ReadWholeFile(folder + "/any.bin", bytes) == platform::FileRead::kFailed;
       }},
      {"settings and skill table: the empty section list", "Quillbar.ini",
       [](const std::string& folder) {
         char list[64];
         // Filled with 'X' so that list[0] being NUL shows the call wrote an empty list rather
         // than leaving the buffer untouched.
         memset(list, 'X', sizeof list);
         const unsigned long count = GetPrivateProfileSectionA(
             "Quillbar", list, sizeof list, (folder + "/Quillbar.ini").c_str());
         return count == 0 && list[0] == '\0';
       }},
      {"system.reg: the skin key cannot be opened", "system.reg",
       [](const std::string& folder) {
         // Points the registry at `folder`; this runs inside RunBounded's forked child, so the
         // variable does not outlive the case.
         setenv("WINEPREFIX", folder.c_str(), 1);
         HKEY key = nullptr;
         // Both must hold: the open fails and the out key is left null.
         return RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Gravity Soft\\Ragnarok\\Option",
                                0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr) != ERROR_SUCCESS &&
                key == nullptr;
       }},
      {"bitmaps: skin background and icons", "shortitem_bg.bmp",
       [](const std::string& folder) {
         wxBitmap bitmap;
         return !platform::LoadBmpFile(bitmap, folder + "/shortitem_bg.bmp") && !bitmap.IsOk();
       }},
      {"item name and packet length tables: no table", "PacketLength.txt",
       [](const std::string& folder) {
         std::string bytes;
         // kMissing alone is not enough; no bytes may have been handed back either.
         return ReadTableFile(folder + "/PacketLength.txt", bytes, nullptr) ==
                    TableFile::kMissing &&
                bytes.empty();
       }},
  };
}

// What may lie under a file's name instead of a file: each is "cannot be read" at once.
struct Oddity {
  const char* name;
  std::function<void(const std::string& path)> make;
};

// Each `make` puts one non-regular entry at the given path, failing the case if it cannot.
std::vector<Oddity> Oddities() {
  return {
      {"FIFO without a writer",
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
      {"socket",
       [](const std::string& path) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The path and its NUL must fit in sun_path, or bind would name a truncated path.
         ASSERT_LT(path.size(), sizeof address.sun_path);
         memcpy(address.sun_path, path.c_str(), path.size() + 1);
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);  // the name stays
       }},
      {"character device", [](const std::string& path) {
         // Only root may mknod a character device, so other users get a link to the system's node
         // instead.
         if (geteuid() != 0) {
           ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);  // the system's own node
         } else {
           ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);  // /dev/zero's
         }
       }},
      {"link to an endless device",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
  };
}

// A FIFO in place of a table once held the start-up for ever; each read gives up at once.
TEST_F(FileBytesTest, FifosSocketsAndDevicesCannotBeReadAndNeverWait) {
  // Every reader meets every oddity, 5 × 4 = 20 cases; the folder is rebuilt each time so no entry
  // carries over to the next case.
  for (const Reader& reader : Readers()) {
    for (const Oddity& oddity : Oddities()) {
      SCOPED_TRACE(std::string(reader.name) + ", " + oddity.name);
      const std::string folder = dir_ + "/case";
      std::filesystem::remove_all(folder);
      ASSERT_TRUE(std::filesystem::create_directory(folder));
      oddity.make(folder + "/" + reader.fileName);
      // The read runs in a forked child killed after ten seconds, so an open that waits on a FIFO
      // shows as unfinished instead of hanging the suite.
      const file_conditions::BoundedRun result =
          file_conditions::RunBounded(false, [&] { return reader.cannotRead(folder); });
      EXPECT_TRUE(result.finished) << "the read stalled or died";
      // When the child did not finish, only the previous expectation fails, not both.
      EXPECT_TRUE(result.answer || !result.finished) << "it was read";
    }
  }
}

}  // namespace
