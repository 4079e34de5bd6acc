// Owner, mode and folder conditions under which a file that the program rewrites must be
// replaced keeping its owner and mode, rewritten in place, or refused. Shared by the tests
// of the INI writer and the registry writer, which both replace whole files.
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace file_conditions {

constexpr uid_t kNobody = 65534;

enum class Outcome {
  kReplaced,  // new content in a new inode, owner, group and mode of the old file
  kInPlace,   // new content in the same inode, owner, group and mode unchanged
  kRefused,   // the write reports failure and the file is untouched
};

struct Condition {
  const char* name;
  uid_t fileUid;
  gid_t fileGid;
  mode_t fileMode;
  mode_t folderMode;
  bool byNobody;  // written by uid and gid 65534 instead of root
  Outcome outcome;
};

inline std::vector<Condition> Conditions() {
  return {
      {"root keeps the user's owner, group and mode", kNobody, kNobody, 0640, 0755, false,
       Outcome::kReplaced},
      {"root keeps them for a file the group may write", kNobody, kNobody, 0664, 0755, false,
       Outcome::kReplaced},
      {"the owner's own file is replaced", kNobody, kNobody, 0600, 0777, true,
       Outcome::kReplaced},
      {"a read-only file is refused for root too", kNobody, kNobody, 0444, 0755, false,
       Outcome::kRefused},
      {"a read-only file is refused for its owner", kNobody, kNobody, 0444, 0777, true,
       Outcome::kRefused},
      {"another user's file without write right is refused", 0, 0, 0644, 0777, true,
       Outcome::kRefused},
      {"a writable file in a read-only folder is rewritten in place", kNobody, kNobody, 0644,
       0555, true, Outcome::kInPlace},
      {"another user's file that the group may write is rewritten in place", 0, kNobody, 0664,
       0777, true, Outcome::kInPlace},
  };
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Runs `write` in a child process that is uid and gid 65534 when `byNobody`, so the
// permission checks are the ones a player meets. True when `write` reported success.
inline bool RunWrite(bool byNobody, const std::function<bool()>& write) {
  if (!byNobody) return write();
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(write() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) ADD_FAILURE() << "child failed";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

inline size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(dir);
  return count;
}

// Puts `before` into `path` (the only entry of `folder`) with the condition's owner and
// modes, runs `write`, and checks the outcome; `isWritten` tells whether the content is
// what a successful write leaves.
inline void Check(const Condition& c, const std::string& folder, const std::string& path,
                  const std::string& before,
                  const std::function<bool(const std::string&)>& isWritten,
                  const std::function<bool()>& write) {
  SCOPED_TRACE(c.name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << before;
  }
  ASSERT_EQ(chown(path.c_str(), c.fileUid, c.fileGid), 0);
  ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
  ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  struct stat old;
  ASSERT_EQ(stat(path.c_str(), &old), 0);

  const bool wrote = RunWrite(c.byNobody, write);
  chmod(folder.c_str(), 0755);

  struct stat now;
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  EXPECT_EQ(wrote, c.outcome != Outcome::kRefused);
  const std::string content = ReadAll(path);
  if (c.outcome == Outcome::kRefused) {
    EXPECT_EQ(content, before);
  } else {
    EXPECT_TRUE(isWritten(content)) << content;
  }
  EXPECT_EQ(now.st_uid, c.fileUid);
  EXPECT_EQ(now.st_gid, c.fileGid);
  EXPECT_EQ(now.st_mode & 07777, c.fileMode);
  if (c.outcome == Outcome::kReplaced) {
    EXPECT_NE(now.st_ino, old.st_ino);  // the atomic rename, not a rewrite
  } else {
    EXPECT_EQ(now.st_ino, old.st_ino);
  }
  EXPECT_EQ(EntriesIn(folder), 1u);  // no temporary file left
  unlink(path.c_str());
}

}  // namespace file_conditions
