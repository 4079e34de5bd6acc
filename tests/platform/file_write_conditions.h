// Owner, mode, folder and room conditions under which a file that the program rewrites must
// be replaced keeping its owner and mode, rewritten in place, or refused with its old bytes
// whole (a full disk, a size limit); and what may lie under its name instead (links, shared
// sticky folders, FIFOs, devices). Shared by the tests of the INI writer, the registry writer
// and the trace log's open, which all find their file alike.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/trace_sink.h"

namespace file_conditions {

constexpr uid_t kNobody = 65534;

enum class Outcome {
  kReplaced,  // new content in a new inode, owner, group and mode of the old file
  kInPlace,   // new content in the same inode, owner, group and mode unchanged
  kRefused,   // the write reports failure and the file is untouched, byte for byte
};

// Where the file lies, and how much room its new content finds there.
enum class Room {
  kAmple,          // the test's own folder on the machine's disk
  kFullDisk,       // a full tmpfs
  kNoReserve,      // ext2, which reserves no space ahead (fallocate: EOPNOTSUPP), with room
  kFullNoReserve,  // the same, full
  kSizeLimit,      // a file size limit (ulimit -f) at the old content's length
};

// Every case's old content lies just under this mark: one page of tmpfs, four blocks of the
// small ext2. A longer new content crosses it and so needs one more block, which a full disk
// does not have; a shorter one needs none.
constexpr size_t kBlockMark = 4096;

struct Condition {
  const char* name;
  uid_t fileUid;
  gid_t fileGid;
  mode_t fileMode;
  mode_t folderMode;
  bool byNobody;  // written by uid and gid 65534 instead of root
  Room room;
  bool shrinks;   // the writer's new content is shorter than the old (else longer)
  Outcome outcome;
  int error;      // a refused write's reason, in its one trace line
};

inline std::vector<Condition> Conditions() {
  const Room kAmple = Room::kAmple;
  return {
      {"root keeps the user's owner, group and mode", kNobody, kNobody, 0640, 0755, false,
       kAmple, false, Outcome::kReplaced, 0},
      {"root keeps them for a file the group may write", kNobody, kNobody, 0664, 0755, false,
       kAmple, false, Outcome::kReplaced, 0},
      {"the owner's own file is replaced", kNobody, kNobody, 0600, 0777, true, kAmple, false,
       Outcome::kReplaced, 0},
      {"a read-only file is refused for root too", kNobody, kNobody, 0444, 0755, false, kAmple,
       false, Outcome::kRefused, EACCES},
      {"a read-only file is refused for its owner", kNobody, kNobody, 0444, 0777, true, kAmple,
       false, Outcome::kRefused, EACCES},
      {"another user's file without write right is refused", 0, 0, 0644, 0777, true, kAmple,
       false, Outcome::kRefused, EACCES},
      {"a writable file in a read-only folder is rewritten in place", kNobody, kNobody, 0644,
       0555, true, kAmple, false, Outcome::kInPlace, 0},
      {"another user's file that the group may write is rewritten in place", 0, kNobody, 0664,
       0777, true, kAmple, false, Outcome::kInPlace, 0},
      // A full disk or a size limit: the old file stays whole, whichever way it is written.
      {"full disk, in a read-only folder: the old file stays whole", kNobody, kNobody, 0644,
       0555, true, Room::kFullDisk, false, Outcome::kRefused, ENOSPC},
      {"full disk, in a read-only folder: a shorter content still fits in place", kNobody,
       kNobody, 0644, 0555, true, Room::kFullDisk, true, Outcome::kInPlace, 0},
      {"full disk, another user's file that the group may write: the old file stays whole", 0,
       kNobody, 0664, 0777, true, Room::kFullDisk, false, Outcome::kRefused, ENOSPC},
      {"full disk, the owner's own file: no replacement, the old file stays", kNobody, kNobody,
       0600, 0777, true, Room::kFullDisk, false, Outcome::kRefused, ENOSPC},
      {"no space reservation, in a read-only folder: rewritten in place", kNobody, kNobody,
       0644, 0555, true, Room::kNoReserve, false, Outcome::kInPlace, 0},
      {"no space reservation, full disk: the old file stays whole", kNobody, kNobody, 0644,
       0555, true, Room::kFullNoReserve, false, Outcome::kRefused, ENOSPC},
      {"a file size limit, in a read-only folder: the old file stays whole", kNobody, kNobody,
       0644, 0555, true, Room::kSizeLimit, false, Outcome::kRefused, EFBIG},
  };
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Where two file contents part, told briefly: the contents here run to kilobytes.
inline std::string Difference(const std::string& now, const std::string& expected) {
  if (now == expected) return "";
  size_t at = 0;
  while (at < now.size() && at < expected.size() && now[at] == expected[at]) ++at;
  return std::to_string(now.size()) + " bytes instead of " + std::to_string(expected.size()) +
         ", the first difference at byte " + std::to_string(at);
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

// The names in a folder, sorted.
inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The platform's trace lines of one write, collected in the child that makes it.
inline std::vector<std::string>& TracedLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void CollectTraceLine(const std::string& message) { TracedLines().push_back(message); }

struct BoundedRun {
  bool finished = false;  // false: still waiting after the bound, or died
  bool answer = false;    // what the call returned
  std::vector<std::string> traced;
};

// Runs `run` (a write or a read) in a child process, uid and gid 65534 when `byNobody`, that
// is killed after ten seconds: a call that waits on a FIFO must fail the case, not hang the
// suite. The platform's trace lines of the call come back with its answer.
inline BoundedRun RunBounded(bool byNobody, const std::function<bool()>& run) {
  int fds[2];
  BoundedRun result;
  if (pipe(fds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    alarm(10);
    if (byNobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(2);
    }
    platform::SetTraceSink(&CollectTraceLine);
    std::string report(1, run() ? '1' : '0');
    for (const std::string& line : TracedLines()) report += line + '\n';
    const ssize_t put = ::write(fds[1], report.data(), report.size());
    _exit(put == static_cast<ssize_t>(report.size()) ? 0 : 3);
  }
  close(fds[1]);
  std::string report;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0) report.append(chunk, got);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty();
  if (!result.finished) return result;
  result.answer = report[0] == '1';
  std::stringstream lines(report.substr(1));
  for (std::string line; std::getline(lines, line);) result.traced.push_back(line);
  return result;
}

// ---- Small file systems of the test's own, mounted in a mount namespace of its own ----

// Mounts made here stay inside this test process: nothing leaks to the machine, and they go
// when the process ends, whatever happens.
inline bool PrivateMounts() {
  static const bool ready = unshare(CLONE_NEWNS) == 0 &&
                            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ready;
}

// Mounts the file system that `room` asks for on `folder`. Returns an empty text, or why it
// cannot be had here (the case is then skipped).
inline std::string MountRoom(Room room, const std::string& folder, std::string& image) {
  image.clear();
  if (room == Room::kAmple || room == Room::kSizeLimit) return "";
  if (!PrivateMounts()) return "no private mount namespace";
  if (room == Room::kFullDisk) {
    if (getpagesize() != static_cast<int>(kBlockMark)) return "tmpfs pages are not 4 KiB";
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0
               ? ""
               : std::string("tmpfs: ") + strerror(errno);
  }
  char pattern[] = "/tmp/qb_ext2_XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return "no image file";
  close(fd);
  image = pattern;
  // 1 KiB blocks, none kept back for root: root and the player find the same room.
  const std::string command = "PATH=\"$PATH:/usr/sbin:/sbin\"; truncate -s 1M '" + image +
                              "' && mkfs.ext2 -q -F -m 0 -b 1024 '" + image +
                              "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + folder +
                              "' 2>/dev/null && rmdir '" + folder + "/lost+found'";
  if (system(command.c_str()) != 0) {
    umount(folder.c_str());
    unlink(image.c_str());
    image.clear();
    return "no ext2 image on a loop device (mkfs.ext2 from e2fsprogs, a free loop device)";
  }
  return "";
}

inline void UnmountRoom(const std::string& folder, const std::string& image) {
  EXPECT_EQ(umount(folder.c_str()), 0) << strerror(errno);
  if (!image.empty()) unlink(image.c_str());
}

// Takes every free block of the file system that holds `folder`.
inline void FillDisk(const std::string& folder) {
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string chunk(1024, 'f');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

// Puts `before` into `path` in `folder` with the condition's room, owner and modes, runs
// `write`, and checks the outcome: the old bytes stay byte for byte when the write is refused,
// with one trace line naming the file and the reason. `isWritten` tells whether the content
// is what a successful write leaves.
inline void Check(const Condition& c, const std::string& folder, const std::string& path,
                  const std::string& before,
                  const std::function<bool(const std::string&)>& isWritten,
                  const std::function<bool()>& write) {
  SCOPED_TRACE(c.name);
  ASSERT_TRUE(before.size() <= kBlockMark && before.size() + 128 > kBlockMark)
      << "the old content must lie just under the mark, not " << before.size() << " bytes";
  std::string image;
  const std::string unavailable = MountRoom(c.room, folder, image);
  if (!unavailable.empty()) {
    std::cout << "[ SKIPPED  ] " << c.name << ": " << unavailable << std::endl;
    return;
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << before;
  }
  ASSERT_EQ(chown(path.c_str(), c.fileUid, c.fileGid), 0);
  ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
  if (c.room == Room::kFullDisk || c.room == Room::kFullNoReserve) FillDisk(folder);
  ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  struct stat old;
  ASSERT_EQ(stat(path.c_str(), &old), 0);
  const std::vector<std::string> entries = Entries(folder);

  const BoundedRun result = RunBounded(c.byNobody, [&] {
    if (c.room == Room::kSizeLimit) {
      // The limit's signal keeps its default: a write beyond it ends the child, and the case.
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = before.size();
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    return write();
  });
  chmod(folder.c_str(), 0755);
  ASSERT_TRUE(result.finished) << "the write stalled or died";

  struct stat now;
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  EXPECT_EQ(result.answer, c.outcome != Outcome::kRefused);
  const std::string content = ReadAll(path);
  if (c.outcome == Outcome::kRefused) {
    EXPECT_EQ(Difference(content, before), "") << "the old file changed";
    const std::vector<std::string> line = {"Not saved : " + path + " : " + strerror(c.error)};
    EXPECT_EQ(result.traced, line);
  } else {
    EXPECT_TRUE(isWritten(content)) << content.substr(0, 64) << "... (" << content.size()
                                    << " bytes)";
    // The refused cases would prove nothing if the writer's content fitted the old blocks.
    EXPECT_EQ(content.size() > kBlockMark, !c.shrinks) << content.size() << " bytes";
    EXPECT_EQ(result.traced, std::vector<std::string>{});
  }
  EXPECT_EQ(now.st_uid, c.fileUid);
  EXPECT_EQ(now.st_gid, c.fileGid);
  EXPECT_EQ(now.st_mode & 07777, c.fileMode);
  if (c.outcome == Outcome::kReplaced) {
    EXPECT_NE(now.st_ino, old.st_ino);  // the atomic rename, not a rewrite
  } else {
    EXPECT_EQ(now.st_ino, old.st_ino);
  }
  EXPECT_EQ(Entries(folder), entries);  // no temporary file left
  unlink(path.c_str());
  if (c.room != Room::kAmple && c.room != Room::kSizeLimit) UnmountRoom(folder, image);
}

// ---- What lies where the file should be: links, shared folders, FIFOs and devices ----

enum class Found {
  kWritten,        // the write went through, to the file at the end of the links
  kLinkLeftAlone,  // a link another user put in a shared folder: nothing written, one line
  kNotRegular,     // a FIFO or a device: left alone at once, nothing waits
};

// A case laid out under a folder of its own: the folder in which the program looks for the
// file (as the program names it), the file that a write changes or must leave as it is, and
// the entry found under the file's name.
struct Scene {
  std::string folder;
  std::string target;
  std::string named;
};

struct PlaceCase {
  const char* name;
  bool byNobody;  // written by uid and gid 65534 instead of root
  Found outcome;
  // Lays out the case under `root` for the file `fileName` that holds `before`.
  std::function<Scene(const std::string& root, const std::string& fileName,
                      const std::string& before)>
      lay;
};

inline void MakeFolder(const std::string& path, uid_t owner, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

inline void MakeFile(const std::string& path, const std::string& bytes, uid_t owner) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), 0644), 0) << path;
}

inline void MakeLink(const std::string& text, const std::string& path, uid_t owner) {
  ASSERT_EQ(symlink(text.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

// A sticky folder that everyone may write, owned by root: /tmp, or a shared games folder.
inline std::string Shared(const std::string& root) {
  MakeFolder(root + "/shared", 0, 01777);
  return root + "/shared";
}

// A folder of the player's (uid 65534) holding the file.
inline std::string PlayersFile(const std::string& root, const std::string& fileName,
                               const std::string& before) {
  MakeFolder(root + "/mine", kNobody, 0755);
  MakeFile(root + "/mine/" + fileName, before, kNobody);
  return root + "/mine/" + fileName;
}

// A Wine prefix of the player's with its drive links as winecfg makes them.
inline std::string PlayersPrefix(const std::string& root) {
  const std::string prefix = root + "/wine";
  MakeFolder(prefix, kNobody, 0755);
  MakeFolder(prefix + "/drive_c", kNobody, 0755);
  MakeFolder(prefix + "/dosdevices", kNobody, 0755);
  MakeLink("../drive_c", prefix + "/dosdevices/c:", kNobody);
  MakeLink("/", prefix + "/dosdevices/z:", kNobody);
  return prefix;
}

inline std::vector<PlaceCase> PlaceCases() {
  using S = std::string;
  return {
      {"another user's link in a shared sticky folder, run as root", false,
       Found::kLinkLeftAlone,
       [](const S& root, const S& name, const S& before) {
         const S shared = Shared(root);
         MakeFile(root + "/secret", before, 0);
         MakeLink(root + "/secret", shared + "/" + name, kNobody);
         return Scene{shared, root + "/secret", shared + "/" + name};
       }},
      {"another user's folder link in a shared sticky folder, on the way to the file", false,
       Found::kLinkLeftAlone,
       [](const S& root, const S& name, const S& before) {
         const S shared = Shared(root);
         MakeFolder(root + "/real", 0, 0755);
         MakeFile(root + "/real/" + name, before, 0);
         MakeLink(root + "/real", shared + "/game", kNobody);
         return Scene{shared + "/game", root + "/real/" + name, shared + "/game"};
       }},
      {"root's own link in a shared sticky folder", false, Found::kWritten,
       [](const S& root, const S& name, const S& before) {
         const S shared = Shared(root);
         MakeFile(root + "/secret", before, 0);
         MakeLink(root + "/secret", shared + "/" + name, 0);
         return Scene{shared, root + "/secret", shared + "/" + name};
       }},
      {"the player's own link in a shared sticky folder", true, Found::kWritten,
       [](const S& root, const S& name, const S& before) {
         const S shared = Shared(root);
         const S file = PlayersFile(root, name, before);
         MakeLink(file, shared + "/" + name, kNobody);
         return Scene{shared, file, shared + "/" + name};
       }},
      {"the shared folder owner's link, written by the player", true, Found::kWritten,
       [](const S& root, const S& name, const S& before) {
         const S shared = Shared(root);
         const S file = PlayersFile(root, name, before);
         MakeLink(file, shared + "/" + name, 0);
         return Scene{shared, file, shared + "/" + name};
       }},
      {"the player's link to the dotfiles, run as root", false, Found::kWritten,
       [](const S& root, const S& name, const S& before) {
         const S file = PlayersFile(root, name, before);
         MakeFolder(root + "/home", kNobody, 0755);
         MakeLink("../mine/" + name, root + "/home/" + name, kNobody);
         return Scene{root + "/home", file, root + "/home/" + name};
       }},
      {"Wine's drive c: link (relative), run as root", false, Found::kWritten,
       [](const S& root, const S& name, const S& before) {
         const S prefix = PlayersPrefix(root);
         MakeFolder(prefix + "/drive_c/Games", kNobody, 0755);
         MakeFile(prefix + "/drive_c/Games/" + name, before, kNobody);
         return Scene{prefix + "/dosdevices/c:/Games", prefix + "/drive_c/Games/" + name,
                      prefix + "/dosdevices/c:/Games/" + name};
       }},
      {"Wine's drive z: link (to /), run as root", false, Found::kWritten,
       [](const S& root, const S& name, const S& before) {
         const S prefix = PlayersPrefix(root);
         const S file = PlayersFile(root, name, before);
         return Scene{prefix + "/dosdevices/z:" + root + "/mine", file,
                      prefix + "/dosdevices/z:" + file};
       }},
      {"a FIFO", false, Found::kNotRegular,
       [](const S& root, const S& name, const S&) {
         MakeFolder(root + "/mine", kNobody, 0755);
         EXPECT_EQ(mkfifo((root + "/mine/" + name).c_str(), 0666), 0);
         return Scene{root + "/mine", root + "/mine/" + name, root + "/mine/" + name};
       }},
      {"a FIFO, written by the player", true, Found::kNotRegular,
       [](const S& root, const S& name, const S&) {
         MakeFolder(root + "/mine", kNobody, 0755);
         EXPECT_EQ(mkfifo((root + "/mine/" + name).c_str(), 0666), 0);
         return Scene{root + "/mine", root + "/mine/" + name, root + "/mine/" + name};
       }},
      {"a character device", false, Found::kNotRegular,
       [](const S& root, const S& name, const S&) {
         MakeFolder(root + "/mine", kNobody, 0755);
         // The numbers of /dev/null: harmless should it be opened after all.
         EXPECT_EQ(mknod((root + "/mine/" + name).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         return Scene{root + "/mine", root + "/mine/" + name, root + "/mine/" + name};
       }},
      {"the player's own link to /dev/null", false, Found::kNotRegular,
       [](const S& root, const S& name, const S&) {
         MakeFolder(root + "/mine", kNobody, 0755);
         MakeLink("/dev/null", root + "/mine/" + name, kNobody);
         return Scene{root + "/mine", "/dev/null", root + "/mine/" + name};
       }},
  };
}

struct EntryState {
  bool exists = false;
  struct stat st {};
  std::string linkText;
};

inline EntryState StateOf(const std::string& path) {
  EntryState state;
  state.exists = lstat(path.c_str(), &state.st) == 0;
  if (state.exists && S_ISLNK(state.st.st_mode)) {
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    if (n > 0) state.linkText.assign(text, static_cast<size_t>(n));
  }
  return state;
}

// Lays out `c` in a fresh folder, lets `write` (given the folder as the program names it)
// write `fileName`, and checks the outcome. A non-regular file is met by the reader first in
// some writers, which then fail without a trace line: `notRegularLines` says how many lines
// that case leaves.
inline void CheckPlace(const PlaceCase& c, const std::string& fileName, const std::string& before,
                       const std::function<bool(const std::string&)>& isWritten,
                       const std::function<bool(const std::string& folder)>& write,
                       size_t notRegularLines) {
  SCOPED_TRACE(c.name);
  char pattern[] = "/tmp/qb_place_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  const Scene scene = c.lay(root, fileName, before);
  const EntryState named = StateOf(scene.named);
  const EntryState target = StateOf(scene.target);
  ASSERT_TRUE(named.exists && target.exists);

  const BoundedRun result = RunBounded(c.byNobody, [&] { return write(scene.folder); });
  ASSERT_TRUE(result.finished) << "the write stalled or died";

  // The name keeps what it was: a link stays the same link, a FIFO a FIFO.
  const EntryState namedAfter = StateOf(scene.named);
  EXPECT_EQ(namedAfter.st.st_mode & S_IFMT, named.st.st_mode & S_IFMT);
  EXPECT_EQ(namedAfter.st.st_uid, named.st.st_uid);
  EXPECT_EQ(namedAfter.linkText, named.linkText);
  const EntryState targetAfter = StateOf(scene.target);
  EXPECT_EQ(targetAfter.st.st_uid, target.st.st_uid);
  EXPECT_EQ(targetAfter.st.st_mode, target.st.st_mode);

  switch (c.outcome) {
    case Found::kWritten:
      EXPECT_TRUE(result.answer);
      EXPECT_TRUE(isWritten(ReadAll(scene.target))) << ReadAll(scene.target);
      EXPECT_EQ(result.traced, std::vector<std::string>{});
      break;
    case Found::kLinkLeftAlone:
      EXPECT_FALSE(result.answer);
      EXPECT_EQ(ReadAll(scene.target), before);
      EXPECT_EQ(targetAfter.st.st_ino, target.st.st_ino);
      EXPECT_EQ(targetAfter.st.st_mtim.tv_nsec, target.st.st_mtim.tv_nsec);
      ASSERT_EQ(result.traced.size(), 1u);
      EXPECT_NE(result.traced[0].find("a link that another user put in a shared folder"),
                std::string::npos)
          << result.traced[0];
      break;
    case Found::kNotRegular:
      EXPECT_FALSE(result.answer);
      EXPECT_EQ(targetAfter.st.st_ino, target.st.st_ino);
      ASSERT_EQ(result.traced.size(), notRegularLines);
      for (const std::string& line : result.traced) {
        EXPECT_NE(line.find("not a regular file"), std::string::npos) << line;
      }
      break;
  }
  const std::string command = "rm -rf '" + root + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

}  // namespace file_conditions
