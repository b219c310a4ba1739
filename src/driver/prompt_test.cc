// The prompts, answered through a real pseudo-terminal as a person at the
// keyboard would answer them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The program on the other side of a pseudo-terminal.
struct Terminal {
  int master = -1;
  pid_t pid = -1;
  std::string screen;  // every byte the program wrote to the terminal
  struct termios before = {};

  Terminal(const TempDir& dir, std::vector<std::string> args) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(120);
      std::string program = VARENDIL_BINARY;
      std::vector<char*> argv = {program.data()};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(122);
    }
    tcgetattr(master, &before);
  }

  ~Terminal() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
  }

  // Reads what the program writes until `text` has appeared (true) or ten
  // seconds have passed (false).
  bool wait_for(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!read_some(100)) {
        if (screen.find(text) != std::string::npos) break;
      }
    }
    return true;
  }

  bool read_some(int wait_ms) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
    char block[4096];
    ssize_t n = read(master, block, sizeof block);
    if (n <= 0) return false;
    screen.append(block, static_cast<size_t>(n));
    return true;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits for the program to end and returns its status (128 + signal).
  int finish() {
    int status = 0;
    // Once the program has closed the terminal, reads return at once: the
    // wait is bounded by time, not by a count of reads.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!read_some(10)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        while (read_some(10)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  // Whether the terminal's settings are back as they were at the start.
  bool settings_restored() {
    struct termios after;
    if (tcgetattr(master, &after) != 0) return false;
    return after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
           after.c_oflag == before.c_oflag && after.c_cc[VMIN] == before.c_cc[VMIN] &&
           after.c_cc[VTIME] == before.c_cc[VTIME];
  }
};

const char kLeft[] = "\x1b[D", kRight[] = "\x1b[C", kHome[] = "\x1bOH", kEnd[] = "\x1b[F",
           kDel[] = "\x1b[3~", kF5[] = "\x1b[15~";

TEST(Prompts, AllFourAnsweredWithEditingKeys) {
  TempDir dir;
  write_file(dir / "a.txt", "(alpha)\tbeta\n\fgamma\n");
  Terminal t(dir, {});
  ASSERT_TRUE(t.wait_for(" Filename(s) of file to be printed : "));
  // "a.tx", two left, two right, End, "t": the tail counts.
  t.type(std::string("a.tx") + kLeft + kLeft + kRight + kRight + kEnd + "t\r");
  ASSERT_TRUE(t.wait_for(" Destination for file to be printed : "));
  t.type(std::string("xout.pz\x7f") + "s" + kHome + kDel + kEnd + "\r");
  ASSERT_TRUE(t.wait_for(" Width in columns of file(s) to be printed : "));
  t.type(std::string("99") + kF5 + "80\r");
  ASSERT_TRUE(t.wait_for(" Print Orientation P(ortrait) or L(andscape) : "));
  t.type("l\r");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_TRUE(t.settings_restored());
  EXPECT_NE(t.screen.find("L(andscape) : l\r\n\r\n   Printing and converting a.txt to out.ps\r\n"),
            std::string::npos)
      << t.screen;

  auto reference = testing::spawn_varendil({"a.txt", "ref.ps", "80", "l"}, testing::in_directory(dir));
  EXPECT_EQ(reference.status, 0);
  EXPECT_EQ(read_file(dir / "out.ps"), read_file(dir / "ref.ps"));
}

// The screen shows each key's echo as it is typed.
TEST(Prompts, EchoReachesTheScreenKeyByKey) {
  TempDir dir;
  Terminal t(dir, {});
  ASSERT_TRUE(t.wait_for("printed : "));
  size_t start = t.screen.size();
  t.type(std::string("abc") + kLeft + kLeft + "x");
  ASSERT_TRUE(t.wait_for("xbc\x1b[2D"));
  EXPECT_EQ(t.screen.substr(start), "abc\x1b[D\x1b[Dxbc\x1b[2D");
  t.type("\x1b");  // a lone Esc cancels
  EXPECT_EQ(t.finish(), 255);
  EXPECT_TRUE(t.settings_restored());
}

TEST(Prompts, CancelledOrEmptyAnswersEndTheRun) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  {
    Terminal t(dir, {"a.txt"});
    ASSERT_TRUE(t.wait_for("Destination for file to be printed : "));
    t.type("never.ps\x1b");
    EXPECT_EQ(t.finish(), 255);
    EXPECT_FALSE(testing::file_exists(dir / "never.ps"));
  }
  {
    // An empty width leaves the destination created and empty.
    Terminal t(dir, {"a.txt", "empty.ps"});
    ASSERT_TRUE(t.wait_for("Width in columns of file(s) to be printed : "));
    t.type("\r");
    EXPECT_EQ(t.finish(), 255);
    EXPECT_EQ(read_file(dir / "empty.ps"), "");
    EXPECT_TRUE(t.settings_restored());
  }
}

TEST(Prompts, CtrlCLeavesTheTerminalAsItWas) {
  TempDir dir;
  Terminal t(dir, {});
  ASSERT_TRUE(t.wait_for("printed : "));
  t.type("abc");
  ASSERT_TRUE(t.wait_for("abc"));
  t.type("\x03");
  EXPECT_EQ(t.finish(), 128 + SIGINT);
  EXPECT_TRUE(t.settings_restored());
}

}  // namespace
}  // namespace varendil
