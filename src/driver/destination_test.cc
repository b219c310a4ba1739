// SPDX-License-Identifier: MIT
// The destination under faults, as its users meet them: a run killed or
// failing in mid-stream leaves the last good listing exactly as it was and
// nothing beside it; a run that ends well leaves exactly the new stream.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pages/layout.h"
#include "testing/test_support.h"
#include "testing/test_support_posix.h"

namespace varendil {
namespace {

using testing::in_directory;
using testing::kBanner;
using testing::read_file;
using testing::spawn_varendil;
using testing::TempDir;
using testing::tokenize;
using testing::write_file;

const std::string kOldListing = "%!PS\r\n(the last good listing)newline \r\nshowpage \r\n";

// The names in `folder`, dot files included.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

// The size of the new file that a run writes beside `name` in `folder`, or
// -1 while there is none.
long long new_file_size(const std::string& folder, const std::string& name) {
  for (const std::string& entry : names_in(folder)) {
    if (entry.rfind("." + name + ".varendil-", 0) != 0) continue;
    struct stat st;
    if (stat((folder + "/" + entry).c_str(), &st) == 0) return st.st_size;
  }
  return -1;
}

// A run of varendil in `folder` with the signals at their defaults (a test
// started in the background would pass SIGINT on ignored), standard input
// from `input` and its output in files of `capture`.
pid_t start_in(const std::string& folder, const TempDir& capture, int input,
               std::vector<std::string> args, long file_size_limit = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) signal(s, SIG_DFL);
  if (file_size_limit >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  dup2(input, 0);
  int out = open((capture / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int err = open((capture / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  dup2(out, 1);
  dup2(err, 2);
  if (chdir(folder.c_str()) != 0) _exit(120);
  testing::exec_varendil(args);
}

// Waits for `pid`; its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Text for a long listing: lines of every kind the paginator escapes.
std::string text_of(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "a line of (text) with \\ escapes\tand a tab, " + std::to_string(text.size()) + "\n";
  return text;
}

// Each signal sent while the stream is written, after its first megabytes:
// the old listing stays byte for byte, and nothing is left beside it. After
// SIGKILL, which no program sees, at most the one new file is left, and
// the next run on the same destination succeeds.
TEST(Destination, SignalInMidStreamLeavesTheOldListing) {
  struct sigaction ignore = {}, before;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);  // the test writes to a pipe the run may have left
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    TempDir dir, capture;
    write_file(dir / "old.ps", kOldListing);
    int text[2];
    ASSERT_EQ(pipe2(text, O_CLOEXEC), 0);
    pid_t pid = start_in(dir.path, capture, text[0], {"-", "old.ps", "80", "P"});
    close(text[0]);
    const std::string block = text_of(256 * 1024);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (new_file_size(dir.path, "old.ps") < (2 << 20) && std::chrono::steady_clock::now() < deadline) {
      ASSERT_EQ(write(text[1], block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    EXPECT_GE(new_file_size(dir.path, "old.ps"), 2 << 20) << strsignal(signal_number);
    EXPECT_EQ(read_file(dir / "old.ps"), kOldListing) << "while writing";
    kill(pid, signal_number);
    const int status = wait_for(pid);
    close(text[1]);
    EXPECT_EQ(status, 128 + signal_number) << strsignal(signal_number);
    EXPECT_EQ(read_file(dir / "old.ps"), kOldListing) << strsignal(signal_number);
    std::set<std::string> left = names_in(dir.path);
    if (signal_number != SIGKILL) {
      EXPECT_EQ(left, std::set<std::string>{"old.ps"}) << strsignal(signal_number);
      continue;
    }
    left.erase("old.ps");
    EXPECT_LE(left.size(), 1u);
    write_file(dir / "a.txt", "after the kill\n");
    auto again = spawn_varendil({"a.txt", "old.ps", "80", "P"}, in_directory(dir));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(tokenize(read_file(dir / "old.ps"), compute_layout(80, 'P')), "H S1 (after the kill) E T1");
    left.insert({"a.txt", "old.ps"});
    EXPECT_EQ(names_in(dir.path), left) << "the later run leaves only the stray file";
  }
  sigaction(SIGPIPE, &before, nullptr);
}

// A destination that cannot take the whole stream: a full file system (a
// small tmpfs, where the tests may mount one) and a write that fails (past
// the file size limit). The run ends with the close failure, the old
// listing whole and nothing beside it.
TEST(Destination, FailedWriteLeavesTheOldListing) {
  TempDir dir, mounted_on;
  write_file(dir / "big.txt", text_of(8 << 20));
  struct Fault {
    const char* what;
    std::string folder;
    long file_size_limit;
    const char* reason;
  } faults[] = {
      {"full file system", mounted_on.path, -1, "No space left on device"},
      {"file size limit", dir / "limited", 2 << 20, "File too large"},
  };
  const bool mounted =
      system(("mount -t tmpfs -o size=3m tmpfs '" + mounted_on.path + "' 2>/dev/null").c_str()) == 0;
  mkdir((dir / "limited").c_str(), 0755);
  int skipped = 0;
  for (const Fault& f : faults) {
    if (f.folder == mounted_on.path && !mounted) {
      ++skipped;
      continue;
    }
    write_file(f.folder + "/old.ps", kOldListing);
    TempDir capture;
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = start_in(dir.path, capture, input,
                         {"big.txt", f.folder + "/old.ps", "80", "P"}, f.file_size_limit);
    close(input);
    EXPECT_EQ(wait_for(pid), 254) << f.what;
    EXPECT_NE(read_file(capture / "out").find("** ERROR : Unable to close output file.\n"),
              std::string::npos)
        << f.what << ": " << read_file(capture / "out");
    EXPECT_EQ(read_file(capture / "err"), std::string("\n          : ") + f.reason + "\n") << f.what;
    EXPECT_EQ(read_file(f.folder + "/old.ps"), kOldListing) << f.what;
    EXPECT_EQ(names_in(f.folder), std::set<std::string>{"old.ps"}) << f.what;
  }
  if (mounted) {
    EXPECT_EQ(system(("umount '" + mounted_on.path + "'").c_str()), 0);
  }
  if (skipped > 0) GTEST_SKIP() << "cannot mount a small file system here (needs root); the file size limit passed";
}

// A run that ends well leaves exactly the new stream, under the old name,
// with the old file's mode; a symbolic link keeps leading to the file it
// replaced; a file with a second name and a folder that allows no new
// file are written in place.
TEST(Destination, SuccessLeavesExactlyTheNewStream) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);
  write_file(dir / "a.txt", "new\n");
  const std::string tokens = "H S1 (new) E T1";
  const Layout layout = compute_layout(80, 'P');

  write_file(dir / "old.ps", kOldListing);
  chmod((dir / "old.ps").c_str(), 0640);
  EXPECT_EQ(spawn_varendil({"a.txt", "old.ps", "80", "P"}, in_directory(dir)).status, 0);
  EXPECT_EQ(tokenize(read_file(dir / "old.ps"), layout), tokens);
  struct stat st;
  ASSERT_EQ(stat((dir / "old.ps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"a.txt", "old.ps"}));

  mkdir((dir / "real").c_str(), 0755);
  write_file(dir / "real/target.ps", kOldListing);
  ASSERT_EQ(symlink("real/target.ps", (dir / "link.ps").c_str()), 0);
  EXPECT_EQ(spawn_varendil({"a.txt", "link.ps", "80", "P"}, in_directory(dir)).status, 0);
  ASSERT_EQ(lstat((dir / "link.ps").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(tokenize(read_file(dir / "real/target.ps"), layout), tokens);
  EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"target.ps"});

  write_file(dir / "one.ps", kOldListing);
  ASSERT_EQ(link((dir / "one.ps").c_str(), (dir / "two.ps").c_str()), 0);
  EXPECT_EQ(spawn_varendil({"a.txt", "one.ps", "80", "P"}, in_directory(dir)).status, 0);
  EXPECT_EQ(tokenize(read_file(dir / "two.ps"), layout), tokens) << "the second name";

  mkdir((dir / "closed").c_str(), 0777);
  write_file(dir / "closed/out.ps", kOldListing);
  chmod((dir / "closed/out.ps").c_str(), 0666);
  chmod((dir / "closed").c_str(), 0555);
  testing::RunOptions unprivileged = in_directory(dir);
  unprivileged.as_unprivileged_user = true;
  EXPECT_EQ(spawn_varendil({"a.txt", "closed/out.ps", "80", "P"}, unprivileged).status, 0);
  EXPECT_EQ(tokenize(read_file(dir / "closed/out.ps"), layout), tokens) << "in place";
}

// Standard output that the parent keeps open on a file: the run takes no
// lock there, so nothing is left behind for a later run on the file.
TEST(Destination, SharedStandardOutputKeepsNoLock) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  const std::string command = "cd '" + dir.path + "' && exec 3>f.ps && '" VARENDIL_BINARY
                              "' a.txt - 80 P >&3 2>/dev/null </dev/null && '" VARENDIL_BINARY
                              "' a.txt f.ps 80 P >out.txt 2>&1 </dev/null";
  EXPECT_EQ(system(command.c_str()), 0) << read_file(dir / "out.txt");
  EXPECT_EQ(tokenize(read_file(dir / "f.ps"), compute_layout(80, 'P')), "H S1 (a) E T1");
}

// A disk is no printer: a block device (a loop device over an image,
// where the tests may make one) is refused and keeps its data.
TEST(Destination, BlockDeviceIsRefused) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  write_file(dir / "disk.img", std::string(1 << 20, 'D'));
  const std::string device =
      testing::shell_output("losetup -f --show '" + (dir / "disk.img") + "' 2>/dev/null");
  if (device.empty()) GTEST_SKIP() << "cannot make a loop device here";
  const std::string name = device.substr(0, device.find('\n'));
  auto run = spawn_varendil({"a.txt", name, "80", "P"}, in_directory(dir));
  system(("losetup -d " + name).c_str());
  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(run.out, kBanner + "** ERROR : Unable to open output file '" + name + "'.\n");
  EXPECT_EQ(run.err, "\n          : It is not a printer or a file; it was left unchanged\n");
  EXPECT_EQ(read_file(dir / "disk.img"), std::string(1 << 20, 'D'));
}

}  // namespace
}  // namespace varendil
