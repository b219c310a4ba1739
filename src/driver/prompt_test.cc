// SPDX-License-Identifier: MIT
// The prompts, answered through a real pseudo-terminal as a person at the
// keyboard would answer them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/screen_model.h"
#include "testing/test_support.h"
#include "testing/test_support_posix.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::rendered_text;
using testing::TempDir;
using testing::write_file;

// How the program meets its terminal.
struct TerminalOptions {
  int columns = 0;          // the window's width; 0: the terminal tells none
  std::string output;       // a file for standard output; empty: the terminal
  bool as_job = false;      // run as a shell's job, which Ctrl+Z can stop
};

// The program on the other side of a pseudo-terminal.
struct Terminal {
  int master = -1;
  pid_t pid = -1;
  std::string screen;  // every byte the program wrote to the terminal
  struct termios before = {};

  Terminal(const TempDir& dir, std::vector<std::string> args, const TerminalOptions& options = {}) {
    testing::PseudoTerminal terminal = testing::fork_on_pseudo_terminal(options.columns);
    master = terminal.master;
    pid = terminal.pid;
    before = terminal.before;
    if (pid == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(120);
      if (!options.output.empty()) {
        int out = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(121);
        close(out);
      }
      if (options.as_job) {
        // Like a shell: the program in a process group of its own, in the
        // foreground, and its status passed on.
        pid_t job = fork();
        if (job > 0) {
          setpgid(job, job);
          int status = 0;
          waitpid(job, &status, 0);
          _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        signal(SIGTTOU, SIG_IGN);
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
      }
      testing::exec_varendil(args);
    }
  }

  ~Terminal() {
    if (pid > 0) {
      pid_t job = tcgetpgrp(master);
      if (job > 0 && job != pid) kill(-job, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
  }

  // Reads what the program writes until `text` has appeared after the
  // first `from` bytes (true) or ten seconds have passed (false).
  bool wait_for(const std::string& text, size_t from = 0) {
    return wait_until([&] { return screen.find(text, from) != std::string::npos; });
  }

  // Reads what the program writes until `done()` holds (true) or ten
  // seconds have passed (false).
  template <typename Done>
  bool wait_until(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_some(100);
    }
    return true;
  }

  // Waits until a terminal of `columns` shows `row` where the cursor is.
  bool wait_for_row(int columns, const std::string& row) {
    return wait_until([&] {
      ScreenModel shown;
      shown.width = columns;
      shown.play(screen);
      return shown.text(shown.row) == row;
    });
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

  // Waits up to ten seconds for the program in the foreground to be
  // stopped; returns its process group, or -1.
  pid_t wait_until_stopped() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      read_some(10);
      pid_t job = tcgetpgrp(master);
      std::string stat = read_file("/proc/" + std::to_string(job) + "/stat");
      size_t end = stat.rfind(')');
      if (job > 0 && end != std::string::npos && stat.compare(end, 3, ") T") == 0) return job;
    }
    return -1;
  }
};

// The screen as a terminal of `columns` shows what the program wrote.
ScreenModel played(const std::string& bytes, int columns) {
  ScreenModel screen;
  screen.width = columns;
  screen.play(bytes);
  return screen;
}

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

// A typed character beyond ASCII is part of the pattern.
TEST(Prompts, TypedCharacterBeyondAscii) {
  TempDir dir;
  write_file(dir / "caf\xc3\xa9.txt", "hello\n");
  Terminal t(dir, {}, {.columns = 80, .output = ""});
  ASSERT_TRUE(t.wait_for("printed : "));
  t.type("caf\xc3\xa9.txt\r");
  ASSERT_TRUE(t.wait_for("Destination for file to be printed : "));
  t.type("out.ps\r80\rp\r");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_NE(t.screen.find("printed : caf\xc3\xa9.txt\r\n"), std::string::npos) << t.screen;
  EXPECT_NE(t.screen.find("Printing and converting caf\xc3\xa9.txt to out.ps"), std::string::npos);
  EXPECT_NE(read_file(dir / "out.ps").find("(hello)newline"), std::string::npos);
}

// A 62-character answer after a 37-column prompt in 80 columns scrolls
// within the row instead of wrapping onto the next one.
TEST(Prompts, LongAnswerStaysOnOneRow) {
  TempDir dir;
  const std::string name = std::string(58, 'n') + ".txt";
  write_file(dir / name, "long name\n");
  Terminal t(dir, {}, {.columns = 80, .output = ""});
  ASSERT_TRUE(t.wait_for("printed : "));
  t.type(name);
  const std::string prompt = " Filename(s) of file to be printed : ";
  ASSERT_TRUE(t.wait_for_row(80, prompt + name.substr(20)));
  ScreenModel screen = played(t.screen, 80);
  EXPECT_EQ(screen.fault, "");
  EXPECT_EQ(screen.row, 1u);
  EXPECT_EQ(screen.column, 79u);
  EXPECT_EQ(screen.text(2), "");
  // Home shows the start of the answer, in the same row.
  t.type(kHome);
  ASSERT_TRUE(t.wait_for_row(80, prompt + name.substr(0, 42)));
  screen = played(t.screen, 80);
  EXPECT_EQ(screen.row, 1u);
  EXPECT_EQ(screen.column, 37u);
  t.type("\rout.ps\r80\rp\r");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_NE(t.screen.find("Printing and converting " + name + " to out.ps"), std::string::npos);
}

// Ctrl+Z stops the program with the terminal as it was; when it goes on,
// the prompt and the answer so far are on the screen again.
TEST(Prompts, StopAndContinueDrawsTheAnswerAgain) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  Terminal t(dir, {}, {.columns = 80, .output = "", .as_job = true});
  ASSERT_TRUE(t.wait_for("printed : "));
  t.type("a.tx");
  ASSERT_TRUE(t.wait_for("a.tx"));
  t.type("\x1a");  // Ctrl+Z
  pid_t job = t.wait_until_stopped();
  ASSERT_GT(job, 0);
  EXPECT_TRUE(t.settings_restored());
  // What a shell writes meanwhile.
  t.screen += "\r\n[1]+  Stopped                 varendil\r\n$ fg\r\nvarendil\r\n";
  size_t resumed_at = t.screen.size();
  kill(job, SIGCONT);
  ASSERT_TRUE(t.wait_for(" Filename(s) of file to be printed : a.tx", resumed_at));
  ScreenModel screen = played(t.screen, 80);
  EXPECT_EQ(screen.text(screen.row), " Filename(s) of file to be printed : a.tx");
  EXPECT_EQ(screen.column, 41u);
  // The answer goes on where it was.
  t.type("t\rout.ps\r80\rp\r");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_TRUE(t.settings_restored());
  EXPECT_NE(t.screen.find("Printing and converting a.txt to out.ps"), std::string::npos);
}

// With standard output in a file, the dialogue and the messages are on the
// terminal and the file holds the PostScript alone, also when the stream is
// answered as standard output.
TEST(Prompts, StandardOutputToAFile) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const struct {
    std::vector<std::string> args;  // the rest is answered
    std::string destination;
  } runs[] = {{{}, "dest.ps"}, {{}, "-"}, {{"a.txt", "-"}, "-"}};
  const char* prompts[] = {" Filename(s) of file to be printed : ",
                           " Destination for file to be printed : ",
                           " Width in columns of file(s) to be printed : ",
                           " Print Orientation P(ortrait) or L(andscape) : "};
  for (const auto& run : runs) {
    const std::string answers[] = {"a.txt", run.destination, "80", "p"};
    TempDir dir;
    write_file(dir / "a.txt", "Redirected text\n");
    Terminal t(dir, run.args, {.columns = 80, .output = dir / "stdout"});
    for (size_t i = run.args.size(); i < 4; ++i) {
      ASSERT_TRUE(t.wait_for(prompts[i])) << run.destination << " " << i;
      t.type(answers[i] + "\r");
    }
    EXPECT_EQ(t.finish(), 0) << run.destination;
    EXPECT_NE(t.screen.find("VARENDIL - PostScript Print Program " + std::string(kVersion)), std::string::npos);
    EXPECT_NE(t.screen.find("L(andscape) : p\r\n\r\n   Printing and converting a.txt to " +
                            run.destination + "\r\n"),
              std::string::npos)
        << t.screen;
    std::string stream = dir / (run.destination == "-" ? "stdout" : "dest.ps");
    EXPECT_EQ(read_file(stream).rfind("%!PS", 0), 0u) << run.destination;
    EXPECT_EQ(read_file(stream).find("VARENDIL -"), std::string::npos) << run.destination;
    EXPECT_EQ(read_file(stream).find("printed"), std::string::npos) << run.destination;
    if (run.destination != "-") {
      EXPECT_EQ(read_file(dir / "stdout"), "");
    }
    EXPECT_NE(rendered_text(stream).find("Redirected text"), std::string::npos) << run.destination;
  }
}

}  // namespace
}  // namespace varendil
