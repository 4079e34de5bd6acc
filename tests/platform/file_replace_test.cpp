// Tests of the trace log's open, which finds its file the way the settings and registry
// writers do, and of the writers' one open from the check to the write.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "file_write_conditions.h"
#include "platform/file_bytes.h"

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

// A folder of its own with the checked file and a secret beside it; removed at the end.
struct SwapFolder {
  std::string folder;
  std::string path;
  std::string secret;

  SwapFolder() {
    char pattern[] = "/tmp/qb_swap_XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp";
    folder = pattern;
    path = folder + "/Quillbar.ini";
    secret = folder + "/secret";
    std::ofstream(path, std::ios::binary) << "[Quillbar]\nRoPath=a\n";
    std::ofstream(secret, std::ios::binary) << "[Quillbar]\nSecret=1\n";
  }
  ~SwapFolder() {
    const std::string command = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  // The player's move between the writer's check and its open: a link to the secret in
  // place of the file.
  void PutLink() const {
    EXPECT_EQ(rename(path.c_str(), (folder + "/checked").c_str()), 0);
    EXPECT_EQ(symlink(secret.c_str(), path.c_str()), 0);
  }
};

struct Swap {
  const char* name;
  void (*make)(const SwapFolder& at);
  bool opens;  // still the checked file
};

// The writers check a name and then open it: whatever was put in its place in between is
// refused, so that what they read and write is only ever the file that was checked.
TEST(CheckedOpenTest, OnlyTheFileThatWasCheckedOpens) {
  const Swap swaps[] = {
      {"unchanged", [](const SwapFolder&) {}, true},
      {"a link to a file the writer alone may read", [](const SwapFolder& at) { at.PutLink(); },
       false},
      {"another regular file renamed over it",
       [](const SwapFolder& at) { EXPECT_EQ(rename(at.secret.c_str(), at.path.c_str()), 0); },
       false},
      {"a FIFO",
       [](const SwapFolder& at) {
         EXPECT_EQ(unlink(at.path.c_str()), 0);
         EXPECT_EQ(mkfifo(at.path.c_str(), 0666), 0);
       },
       false},
      {"removed", [](const SwapFolder& at) { EXPECT_EQ(unlink(at.path.c_str()), 0); }, false},
  };
  for (const Swap& swap : swaps) {
    for (const int flags : {O_RDONLY, O_WRONLY}) {
      SCOPED_TRACE(std::string(swap.name) +
                   (flags == O_RDONLY ? ", for reading" : ", for writing"));
      const SwapFolder at;
      struct stat checked;
      ASSERT_EQ(lstat(at.path.c_str(), &checked), 0);
      swap.make(at);
      // Bounded: a FIFO must not hold the open.
      const file_conditions::BoundedRun run = file_conditions::RunBounded(false, [&] {
        const int fd = platform::OpenCheckedFile(at.path, checked, flags);
        if (fd < 0) return false;
        std::string bytes;
        const bool same = flags == O_WRONLY ||
                          (platform::ReadToEnd(fd, bytes) && bytes == "[Quillbar]\nRoPath=a\n");
        close(fd);
        return same;
      });
      ASSERT_TRUE(run.finished) << "the open stalled or died";
      EXPECT_EQ(run.answer, swap.opens);
    }
  }
}

// A link swapped in after the writer opened the file: the bytes read are still the checked
// file's; the replacement by rename puts them under the name without touching the link's
// target, and an in-place rewrite (no new file in the folder) refuses to write through it.
// Run as the player (uid 65534 under root), whose folder it is.
TEST(RewrittenFileTest, ALinkSwappedInAfterTheCheckLeadsNowhere) {
  struct Case {
    const char* name;
    bool folderTakesNewFiles;
  };
  for (const Case c : {Case{"replaced by rename", true}, Case{"rewritten in place", false}}) {
    SCOPED_TRACE(c.name);
    const SwapFolder at;
    const bool asPlayer = geteuid() == 0;
    if (asPlayer) {
      const std::string command = "chown -R 65534:65534 '" + at.folder + "'";
      ASSERT_EQ(system(command.c_str()), 0);
    }
    const file_conditions::BoundedRun run = file_conditions::RunBounded(asPlayer, [&] {
      platform::RewrittenFile file;
      if (file.Open(at.path) != platform::WriteTarget::kRegular) return false;
      at.PutLink();
      if (!c.folderTakesNewFiles) chmod(at.folder.c_str(), 0555);
      std::string bytes;
      if (!file.Read(bytes)) return false;
      return file.Replace(bytes + "StayOnTop=1\n");
    });
    chmod(at.folder.c_str(), 0755);
    ASSERT_TRUE(run.finished) << "the write stalled or died";
    EXPECT_EQ(file_conditions::ReadAll(at.secret), "[Quillbar]\nSecret=1\n");
    EXPECT_EQ(file_conditions::ReadAll(at.folder + "/checked"), "[Quillbar]\nRoPath=a\n");
    struct stat st;
    ASSERT_EQ(lstat(at.path.c_str(), &st), 0);
    if (c.folderTakesNewFiles) {
      EXPECT_TRUE(run.answer);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(file_conditions::ReadAll(at.path), "[Quillbar]\nRoPath=a\nStayOnTop=1\n");
      EXPECT_EQ(run.traced, std::vector<std::string>{});
    } else {
      EXPECT_FALSE(run.answer);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(run.traced, std::vector<std::string>{"Not saved : " + at.path + " : " +
                                                     strerror(ELOOP)});
    }
  }
}

}  // namespace
