// SPDX-License-Identifier: MIT
// The built program run as its users run it on POSIX: what only this host
// has (permissions, /proc, flock, closed streams, the shell). The cases that
// every host shares are in program_cases_test.cc.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "testing/test_support_posix.h"
#include "pages/layout.h"

namespace varendil {
namespace {

using testing::file_exists;
using testing::in_directory;
using testing::kBanner;
using testing::read_file;
using testing::spawn_varendil;
using testing::RunOptions;
using testing::TempDir;
using testing::tokenize;
using testing::write_file;

// A file that cannot be read is reported between its neighbours, which
// are still converted, and the run says so in its status.
TEST(Program, UnreadableInputBetweenTwoGoodOnes) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);
  write_file(dir / "1.txt", "one\n");
  write_file(dir / "2.txt", "two\n");
  write_file(dir / "3.txt", "three\n");
  chmod((dir / "2.txt").c_str(), 0);
  RunOptions options = in_directory(dir);
  options.as_unprivileged_user = true;
  auto run = spawn_varendil({"*.txt", "out.ps", "80", "P"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner +
                         "   Printing and converting 1.txt to out.ps\n"
                         "   Printing and converting 2.txt to out.ps\n"
                         "** ERROR : Unable to open input file '2.txt'.\n"
                         "   Printing and converting 3.txt to out.ps\n");
  EXPECT_EQ(run.err, "\n          : Permission denied\n");
  EXPECT_EQ(tokenize(read_file(dir / "out.ps"), compute_layout(80, 'P')),
            "H S1 (one) E P S2 (three) E T2");
}

// Files of every kind in one run, the stream checked whole: one header,
// pages numbered over the run, no set-up left open behind a file (empty,
// ending with a form feed, filling its last page exactly), nothing for a
// file that cannot be read, and a trailer with the page count.
TEST(Program, SeveralFilesMakeOneDocument) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);
  write_file(dir / "1.txt", "");
  write_file(dir / "2.txt", "ab\f");
  write_file(dir / "3.txt", "a\nb\nc\n");
  write_file(dir / "4.txt", "unreadable\n");
  write_file(dir / "5.txt", "x\n\fy\nz\n");
  chmod((dir / "4.txt").c_str(), 0);
  RunOptions options = in_directory(dir);
  options.as_unprivileged_user = true;
  struct {
    const char* width;
    const char* orientation;
    const char* tokens;
  } cases[] = {
      // 3 lines a page.
      {"5", "P", "H P S1 (ab) E P S2 (a) (b) (c) E P S3 (x) () E S4 (y) (z) E T4"},
      // 1 line a page, turned.
      {"3", "L",
       "H P S1 (ab) E P S2 (a) E S3 (b) E S4 (c) E P S5 (x) E S6 () E S7 (y) E S8 (z) E T8"},
  };
  for (const auto& c : cases) {
    auto run = spawn_varendil({"*.txt", "out.ps", c.width, c.orientation}, options);
    EXPECT_EQ(run.status, 1);
    const Layout layout = compute_layout(static_cast<int16_t>(atoi(c.width)), c.orientation[0]);
    EXPECT_EQ(tokenize(read_file(dir / "out.ps"), layout), c.tokens) << c.width << c.orientation;
  }
  // A run whose only file cannot be read writes nothing at all.
  auto none = spawn_varendil({"4.txt", "none.ps", "80", "P"}, options);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(read_file(dir / "none.ps"), "");
}

// A read that fails ends the file's text where it failed; the failure is
// reported when the file is closed, and the run's status tells of it. A
// run that converted no file whole leaves the destination as it was.
TEST(Program, ReadFailureIsReported) {
  TempDir dir;
  // Reading a process's own memory at offset 0 fails with EIO.
  auto run = spawn_varendil({"/proc/self/mem", "out.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner +
                         "   Printing and converting /proc/self/mem to out.ps\n"
                         "** ERROR : Unable to close file '/proc/self/mem'.\n");
  EXPECT_EQ(run.err, "\n          : Input/output error\n");
  EXPECT_EQ(read_file(dir / "out.ps"), "");

  const std::string last = "%!PS\r\n(the last good listing)newline \r\nshowpage \r\n";
  write_file(dir / "g.ps", last);
  const std::string command = "cd '" + dir.path + "' && '" VARENDIL_BINARY
                              "' - g.ps 80 P < / > out.txt 2> err.txt";
  const int status = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(dir / "out.txt"), kBanner +
                                            "   Printing and converting - to g.ps\n"
                                            "** ERROR : Unable to close file '-'.\n");
  EXPECT_EQ(read_file(dir / "err.txt"), "\n          : Is a directory\n");
  EXPECT_EQ(read_file(dir / "g.ps"), last);
}

// "varendil *.txt" unquoted: the shell makes the second text file the
// destination, and it must survive.
TEST(Program, ShellExpandedPatternDestroysNothing) {
  for (int files : {2, 4}) {
    TempDir dir;
    std::vector<std::string> args;
    for (int i = 0; i < files; ++i) {
      std::string name = "t" + std::to_string(i) + ".txt";
      write_file(dir / name, "text " + std::to_string(i) + "\n");
      args.push_back(name);
    }
    auto run = spawn_varendil(args, in_directory(dir));
    EXPECT_EQ(run.status, 254) << files;
    for (int i = 0; i < files; ++i) {
      std::string name = "t" + std::to_string(i) + ".txt";
      EXPECT_EQ(read_file(dir / name), "text " + std::to_string(i) + "\n") << name;
    }
  }
}

// Standard output redirected to the destination itself: the stream must
// not be mixed with the messages.
TEST(Program, DestinationThatIsStandardOutput) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  std::string command = "cd '" + dir.path + "' && '" VARENDIL_BINARY
                        "' a.txt same.ps 80 P > same.ps 2> err.txt < /dev/null";
  EXPECT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(tokenize(read_file(dir / "same.ps"), compute_layout(80, 'P')), "H S1 (a) E T1");
  EXPECT_EQ(read_file(dir / "err.txt"), kBanner + "   Printing and converting a.txt to same.ps\n");
}

// With standard output or the error stream closed, the destination must not
// take their place and receive the console's messages.
TEST(Program, ClosedStandardStreamsStayOutOfTheStream) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  for (const char* closing : {">&-", "2>&- >&-"}) {
    std::string command = "cd '" + dir.path + "' && '" VARENDIL_BINARY "' a.txt closed.ps 80 P " +
                          closing + " < /dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << closing;
    EXPECT_EQ(tokenize(read_file(dir / "closed.ps"), compute_layout(80, 'P')), "H S1 (a) E T1") << closing;
  }
}

// Runs that convert nothing end with a failure, and say why: a folder that
// cannot be read, standard input closed, a destination that cannot be read
// for the check. A backslash in a pattern is a character of the name.
TEST(Program, RunsThatConvertNothingSayWhy) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);
  write_file(dir / "a.txt", "a\n");
  mkdir((dir / "closed").c_str(), 0700);
  write_file(dir / "closed/b.txt", "b\n");
  chmod((dir / "closed").c_str(), 0);
  write_file(dir / "write-only.ps", "%!PS\r\nold\r\n");
  chmod((dir / "write-only.ps").c_str(), 0222);
  RunOptions nobody = testing::in_directory(dir);
  nobody.as_unprivileged_user = true;
  auto closed = spawn_varendil({"closed/*.txt", "o.ps", "80", "P"}, nobody);
  EXPECT_EQ(closed.status, 254);
  EXPECT_EQ(closed.out, kBanner + "** ERROR : File(s) not found.\n");
  EXPECT_EQ(closed.err, "\n          : Permission denied\n");
  auto write_only = spawn_varendil({"a.txt", "write-only.ps", "80", "P"}, nobody);
  EXPECT_EQ(write_only.status, 254);
  EXPECT_EQ(write_only.out, kBanner + "** ERROR : Unable to open output file 'write-only.ps'.\n");
  EXPECT_EQ(write_only.err,
            "\n          : It cannot be read to see whether it holds PostScript; it was left "
            "unchanged\n");
  chmod((dir / "write-only.ps").c_str(), 0644);
  EXPECT_EQ(read_file(dir / "write-only.ps"), "%!PS\r\nold\r\n");

  const std::string command = "cd '" + dir.path + "' && '" VARENDIL_BINARY
                              "' - stdin.ps 80 P <&- > out.txt 2> err.txt";
  const int status = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(dir / "out.txt"), kBanner +
                                            "   Printing and converting - to stdin.ps\n"
                                            "** ERROR : Unable to open input file '-'.\n");
  EXPECT_EQ(read_file(dir / "err.txt"), "\n          : Bad file descriptor\n");
  EXPECT_EQ(read_file(dir / "stdin.ps"), "");

  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  for (const char* pattern : {"loop", "loop/*"}) {
    auto loop = spawn_varendil({pattern, "o.ps", "80", "P"}, testing::in_directory(dir));
    EXPECT_EQ(loop.status, 254) << pattern;
    EXPECT_EQ(loop.out, kBanner + "** ERROR : File(s) not found.\n") << pattern;
    EXPECT_EQ(loop.err, "\n          : Too many levels of symbolic links\n") << pattern;
  }

  write_file(dir / "a\\b.txt", "backslash\n");
  write_file(dir / "ab.txt", "no backslash\n");
  auto backslash = spawn_varendil({"a\\b.txt", "bs.ps", "80", "P"}, testing::in_directory(dir));
  EXPECT_EQ(backslash.status, 0);
  EXPECT_EQ(backslash.out, kBanner + "   Printing and converting a\\b.txt to bs.ps\n");
  EXPECT_EQ(tokenize(read_file(dir / "bs.ps"), compute_layout(80, 'P')), "H S1 (backslash) E T1");
}

// A file name with terminal sequences in it reaches the messages escaped:
// it cannot set the window's title or colours.
TEST(Program, ControlCharactersOfNamesAreEscaped) {
  TempDir dir;
  write_file(dir / "a\x1b]0;owned\x07\xc2\x9b" "31m.txt", "a\n");
  auto run = spawn_varendil({"a*", "o\x1b[2J.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting a\\033]0;owned\\007\\302\\23331m.txt to "
                               "o\\033[2J.ps\n");
  auto missing = spawn_varendil({"a.txt", "no\x1b/o.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(missing.out, kBanner + "** ERROR : Unable to open output file 'no\\033/o.ps'.\n");
}

// Runs the program on a pseudo-terminal in `dir`, types `keys` once `prompt`
// has appeared, and returns its exit status (-1 when the prompt never came
// or the program did not end within ten seconds).
int answer_in_terminal(const TempDir& dir, std::vector<std::string> args, const std::string& prompt,
                       const std::string& keys) {
  testing::PseudoTerminal terminal = testing::fork_on_pseudo_terminal();
  int master = terminal.master;
  pid_t pid = terminal.pid;
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(120);
    testing::exec_varendil(args);
  }
  std::string screen;
  bool typed = false;
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {master, POLLIN, 0};
    char block[4096];
    if (poll(&p, 1, 10) > 0) {
      ssize_t n = read(master, block, sizeof block);
      if (n > 0) screen.append(block, static_cast<size_t>(n));
    }
    if (!typed && screen.find(prompt) != std::string::npos) {
      typed = write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    int wstatus;
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      pid = -1;
      status = typed && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
      break;
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(master);
  return status;
}

// Every run that ends before its stream leaves an existing destination
// exactly as it was: the last good listing survives a typo.
TEST(Program, EarlyEndsLeaveTheDestinationAsItWas) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);
  write_file(dir / "a.txt", "a\n");
  for (const char* name : {"locked-1.txt", "locked-2.txt"}) {
    write_file(dir / name, "unreadable\n");
    chmod((dir / name).c_str(), 0);
  }
  const std::string last = "%!PS\r\n(the last good listing)newline \r\nshowpage \r\n";
  struct EarlyEnd {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string says;        // a line of the output, when set
    const char* prompt;      // typed at through a terminal, when set
    const char* keys;
  } ends[] = {
      {"width text", {"a.txt", "last.ps", "wide", "P"}, 255, "Width 'wide' is not", nullptr, nullptr},
      {"width 0", {"a.txt", "last.ps", "0", "P"}, 255, "Width '0' is not", nullptr, nullptr},
      {"width 32768", {"a.txt", "last.ps", "32768", "P"}, 255, "Width '32768' is not", nullptr,
       nullptr},
      {"no match", {"nothing*", "last.ps", "80", "P"}, 254, "** ERROR : File(s) not found.\n",
       nullptr, nullptr},
      {"five arguments",
       {"a.txt", "last.ps", "80", "P", "b.txt"},
       255,
       "** ERROR : Too many parameters; quote the pattern so that the shell leaves it: "
       "'src/*.c'\n",
       nullptr,
       nullptr},
      {"no terminal for the width", {"a.txt", "last.ps"}, 255, "No terminal", nullptr, nullptr},
      {"no terminal for the orientation", {"a.txt", "last.ps", "80"}, 255, "No terminal", nullptr,
       nullptr},
      {"nothing readable", {"locked-*", "last.ps", "80", "P"}, 1,
       "** ERROR : Unable to open input file 'locked-2.txt'.\n", nullptr, nullptr},
      {"Esc at the pattern", {}, 255, "", "Filename(s) of file to be printed : ", "last.ps\x1b"},
      {"Esc at the destination", {"a.txt"}, 255, "", "Destination for file to be printed : ",
       "last.ps\x1b"},
      {"Esc at the width", {"a.txt", "last.ps"}, 255, "", "Width in columns of file(s) to be printed : ",
       "80\x1b"},
      {"Esc at the orientation", {"a.txt", "last.ps", "80"}, 255, "",
       "Print Orientation P(ortrait) or L(andscape) : ", "P\x1b"},
  };
  for (const EarlyEnd& e : ends) {
    write_file(dir / "last.ps", last);
    chmod((dir / "last.ps").c_str(), 0666);
    int status;
    if (e.prompt) {
      status = answer_in_terminal(dir, e.args, e.prompt, e.keys);
    } else {
      RunOptions options = in_directory(dir);
      options.as_unprivileged_user = true;
      auto run = spawn_varendil(e.args, options);
      status = run.status;
      EXPECT_NE(run.out.find(e.says), std::string::npos) << e.what << ": " << run.out;
    }
    EXPECT_EQ(status, e.status) << e.what;
    EXPECT_EQ(read_file(dir / "last.ps"), last) << e.what;
  }
}

// Whether the process `pid` holds a flock, as /proc/locks lists them.
bool holds_flock(int pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string mark = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line)) {
    if (line.find("FLOCK") != std::string::npos && line.find(mark) != std::string::npos) return true;
  }
  return false;
}

// A second run on a destination that a first run is writing ends at the
// open and changes nothing; the first then finishes a clean stream.
TEST(Program, SecondRunOnTheSameDestinationEndsAtTheOpen) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  const std::string old = "%!PS\r\n(old)newline \r\nshowpage \r\n";
  write_file(dir / "race.ps", old);
  int text[2];
  ASSERT_EQ(pipe2(text, O_CLOEXEC), 0);
  RunOptions options = in_directory(dir);
  options.input_fd = text[0];
  // The first run reads its text from the pipe, which holds it waiting with
  // the destination open.
  testing::Started first = testing::start_varendil({"-", "race.ps", "80", "P"}, options);
  close(text[0]);
  ASSERT_EQ(write(text[1], "first line\n", 11), 11);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds_flock(first.pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(holds_flock(first.pid));
  ASSERT_EQ(kill(first.pid, SIGSTOP), 0);

  auto second = spawn_varendil({"a.txt", "race.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(second.status, 254);
  EXPECT_EQ(second.out, kBanner + "** ERROR : Unable to open output file 'race.ps'.\n");
  EXPECT_EQ(second.err, "\n          : It is being written by another run\n");
  EXPECT_EQ(read_file(dir / "race.ps"), old);

  ASSERT_EQ(kill(first.pid, SIGCONT), 0);
  ASSERT_EQ(write(text[1], "second line\n", 12), 12);
  close(text[1]);
  auto run = testing::finish_varendil(first);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting - to race.ps\n");
  EXPECT_EQ(tokenize(read_file(dir / "race.ps"), compute_layout(80, 'P')),
            "H S1 (first line) (second line) E T1");
}

// A file named "-" is still reached, as "./-" (the pattern "-" reads
// standard input: program_cases_test.cc).
TEST(Program, StandardInputIsTheFileNamedDash) {
  TempDir named;
  write_file(named / "-", "the file named dash\n");
  RunOptions options = in_directory(named);
  options.input = "standard input\n";
  for (const char* pattern : {"./-", "?"}) {
    auto dash = spawn_varendil({pattern, "dash.ps", "80", "P"}, options);
    EXPECT_EQ(dash.status, 0) << pattern;
    EXPECT_EQ(dash.out, kBanner + "   Printing and converting ./- to dash.ps\n") << pattern;
    EXPECT_EQ(tokenize(read_file(named / "dash.ps"), compute_layout(80, 'P')),
              "H S1 (the file named dash) E T1")
        << pattern;
  }

  // Standard input that is the destination itself is not read, and with
  // nothing else to convert the run found no file.
  options.input_fd = open((named / "dash.ps").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(options.input_fd, 0);
  const std::string before = read_file(named / "dash.ps");
  auto self = spawn_varendil({"-", "dash.ps", "80", "P"}, options);
  close(options.input_fd);
  EXPECT_EQ(self.status, 254);
  EXPECT_EQ(self.out, kBanner + "   Skipping -: it is the destination\n** ERROR : File(s) not found.\n");
  EXPECT_EQ(read_file(named / "dash.ps"), before);
}

// "-" as the destination while standard output is closed: the stream would
// go nowhere, so the run cannot open its destination.
TEST(Program, DashWithStandardOutputClosedIsNoDestination) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  std::string command = "cd '" + dir.path + "' && '" VARENDIL_BINARY
                        "' a.txt - 80 P >&- 2> err.txt < /dev/null";
  int status = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 254);
  EXPECT_EQ(read_file(dir / "err.txt"), kBanner +
                                            "** ERROR : Unable to open output file '-'.\n"
                                            "          : Bad file descriptor\n\n");
}

// A directory of 100 000 names: the table and the search keep them packed,
// so the whole run stays small.
TEST(Program, HundredThousandNamesInLittleMemory) {
  TempDir dir;
  constexpr int kNames = 100000;
  for (int i = 0; i < kNames; ++i) {
    char name[16];
    snprintf(name, sizeof name, "n%09d", i);  // 10 bytes
    int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  auto run = spawn_varendil({"n*", "/dev/null", "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  size_t lines = 0;
  for (size_t at = run.out.find("   Printing and converting n"); at != std::string::npos;
       at = run.out.find("   Printing and converting n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kNames));
  EXPECT_NE(run.out.find("converting n000000000 to"), std::string::npos);
  EXPECT_NE(run.out.find("converting n000099999 to"), std::string::npos);
  std::cout << "peak memory for " << kNames << " names: " << run.max_rss_kb << " KB\n";
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(run.max_rss_kb, 8 * 1024);
#endif
}

// The pattern's ? is one character of a UTF-8 name, whatever character type
// the environment gives: C, none at all, or UTF-8 itself.
TEST(Program, QuestionMarkMatchesOneCharacterOfAUtf8Name) {
  TempDir dir;
  for (const char* name : {"cafe.txt", "caf\xc3\xa9.txt", "caf.txt", "caf\xc3\xa9s.txt"}) {
    write_file(dir / name, "x\n");
  }
  for (const char* environment : {"LC_ALL=C", "LC_ALL= LC_CTYPE= LANG=", "LC_ALL=C.UTF-8"}) {
    std::string command = "cd '" + dir.path + "' && env " + environment + " '" VARENDIL_BINARY
                          "' 'caf?.txt' out.ps 80 P > out.txt 2>&1 < /dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << environment;
    EXPECT_EQ(read_file(dir / "out.txt"), kBanner +
                                              "   Printing and converting cafe.txt to out.ps\n"
                                              "   Printing and converting caf\xc3\xa9.txt to out.ps\n")
        << environment;
  }
}

}  // namespace
}  // namespace varendil
