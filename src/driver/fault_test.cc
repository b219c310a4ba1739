// SPDX-License-Identifier: MIT
// The built program under faults and hostile input: files that vanish or
// cannot be written, binary input, a line of 50 MB. It must say what failed,
// keep going where it can, and never lose what it was given.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "pages/layout.h"

namespace varendil {
namespace {

using testing::in_directory;
using testing::kBanner;
using testing::read_file;
using testing::spawn_varendil;
using testing::TempDir;
using testing::tokenize;
using testing::write_file;

// The destination is a pipe that the test reads slowly: the program blocks
// writing the first file, after its search, and the second file is removed
// or replaced while it waits. A FIFO in its place would wait for a writer
// for ever, a link to /dev/zero would never end: each is reported like a
// file that cannot be opened, and the run goes on.
TEST(Faults, InputReplacedBetweenSearchAndConversion) {
  struct Replacement {
    const char* what;
    void (*replace)(const std::string& path);
    const char* reason;
  } replacements[] = {
      {"removed", [](const std::string&) {}, "No such file or directory"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
       "Invalid argument"},
      {"a link to /dev/zero",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
       "Invalid argument"},
  };
  std::string big;
  while (big.size() < (4u << 20)) big += "a line of the first file, long enough to fill the pipe\n";
  for (const Replacement& r : replacements) {
    TempDir dir;
    write_file(dir / "1.txt", big);
    write_file(dir / "2.txt", "replaced before its turn\n");
    write_file(dir / "3.txt", "three\n");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    testing::Started started =
        testing::start_varendil({"*.txt", "pipe", "80", "P"}, in_directory(dir));
    int pipe = open((dir / "pipe").c_str(), O_RDONLY);
    ASSERT_GE(pipe, 0);
    char byte;
    ASSERT_EQ(read(pipe, &byte, 1), 1);  // the search is over once output flows
    ASSERT_EQ(unlink((dir / "2.txt").c_str()), 0);
    r.replace(dir / "2.txt");
    std::string stream(1, byte);
    char block[65536];
    for (;;) {
      // A run that hangs shows as a pipe that stays silent.
      struct pollfd p = {pipe, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) {
        kill(started.pid, SIGKILL);
        ADD_FAILURE() << r.what << ": the run hangs";
        break;
      }
      ssize_t n = read(pipe, block, sizeof block);
      if (n <= 0) break;
      stream.append(block, static_cast<size_t>(n));
      if (stream.size() > (64u << 20)) {
        kill(started.pid, SIGKILL);
        ADD_FAILURE() << r.what << ": the stream does not end";
        break;
      }
    }
    close(pipe);
    auto run = testing::finish_varendil(started);
    EXPECT_EQ(run.status, 1) << r.what;
    EXPECT_EQ(run.out, kBanner +
                           "   Printing and converting 1.txt to pipe\n"
                           "   Printing and converting 2.txt to pipe\n"
                           "** ERROR : Unable to open input file '2.txt'.\n"
                           "   Printing and converting 3.txt to pipe\n")
        << r.what;
    EXPECT_EQ(run.err, std::string("\n          : ") + r.reason + "\n") << r.what;
    std::string tokens = tokenize(stream, compute_layout(80, 'P'));
    EXPECT_EQ(tokens.find('?'), std::string::npos) << r.what;
    // The first file's pages, then the third file's one, and the trailer.
    EXPECT_TRUE(tokens.ends_with("P S1388 (three) E T1388"))
        << r.what << ": " << tokens.substr(tokens.size() > 200 ? tokens.size() - 200 : 0);
  }
}

TEST(Faults, DestinationInADirectoryWithoutWritePermission) {
  TempDir dir;
  chmod(dir.path.c_str(), 0777);
  write_file(dir / "a.txt", "a\n");
  mkdir((dir / "locked").c_str(), 0555);
  testing::RunOptions options = in_directory(dir);
  options.as_unprivileged_user = true;
  auto run = spawn_varendil({"a.txt", "locked/out.ps", "80", "P"}, options);
  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(run.out, kBanner + "** ERROR : Unable to open output file 'locked/out.ps'.\n");
  EXPECT_EQ(run.err, "\n          : Permission denied\n");
  EXPECT_FALSE(testing::file_exists(dir / "locked/out.ps"));
}

// Every byte value, as a program file holds them: the stream keeps its
// shape and Ghostscript renders it without an error.
TEST(Faults, BinaryInput) {
  TempDir dir;
  std::string binary = read_file(VARENDIL_BINARY);
  binary.resize(std::min<size_t>(binary.size(), 200000));
  write_file(dir / "program.bin", binary);
  auto run = spawn_varendil({"program.bin", "out.ps", "100", "L"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Every fragment is one of the stream's own, through the trailer. (A '?'
  // inside a line is no fault: the five bytes Windows-1252 leaves unassigned
  // and characters Courier lacks print as one, and which of them a program
  // file holds changes with every build.)
  std::string tokens = tokenize(read_file(dir / "out.ps"), compute_layout(100, 'L'));
  EXPECT_EQ(tokens.rfind("H ", 0), 0u) << tokens;
  const size_t trailer = tokens.rfind(" T");
  ASSERT_NE(trailer, std::string::npos) << tokens;
  EXPECT_EQ(tokens.find_first_not_of("0123456789", trailer + 2), std::string::npos) << tokens;
  if (testing::have_ghostscript()) {
    std::string command = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + (dir / "out.ps") +
                          "' > '" + (dir / "gs.txt") + "' 2>&1";
    EXPECT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir / "gs.txt"), "");
  }
}

// A file system that fills up in the middle of the stream: the failure is
// reported by the close, as for any full destination, and a destination
// that did not exist is left as the open created it, empty, with nothing
// beside it. Also where the stream is begun again once the look-ahead
// meets a glyph's character far into the text.
TEST(Faults, DestinationFileSystemFillsUp) {
  const std::string font = std::string(VARENDIL_SOURCE_DIR) + "/fuzz/seeds/font_file/noto-mono.ttf";
  const struct {
    const char* fonts;
    const char* last_line;
  } cases[] = {{"", ""}, {font.c_str(), "\xCE\xB1\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fonts);
    TempDir dir;
    const std::string mounted = dir / "small";
    mkdir(mounted.c_str(), 0755);
    if (system(("mount -t tmpfs -o size=3m tmpfs " + mounted + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    }
    std::string text;
    while (text.size() < (8u << 20)) text += "a line of text (with escapes) \\ and\ta tab\n";
    write_file(dir / "big.txt", text + c.last_line);
    setenv("VARENDIL_FONTS", c.fonts, 1);
    auto run = spawn_varendil({"big.txt", mounted + "/out.ps", "80", "P"}, in_directory(dir));
    setenv("VARENDIL_FONTS", "", 1);
    const std::string written = read_file(mounted + "/out.ps");
    const std::string left = testing::shell_output("ls -A '" + mounted + "'");
    EXPECT_EQ(system(("umount " + mounted).c_str()), 0);
    EXPECT_EQ(run.status, 254);
    EXPECT_NE(run.out.find("** ERROR : Unable to close output file.\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "\n          : No space left on device\n");
    EXPECT_EQ(written, "");
    EXPECT_EQ(left, "out.ps\n");
  }
}

// A line of 50 MB is one line, cut at the width: memory stays that of any
// small run.
TEST(Faults, SingleLineOf50MegabytesInConstantMemory) {
  TempDir dir;
  write_file(dir / "small.txt", "small\n");
  std::string line(50u << 20, 'x');
  for (size_t i = 0; i < line.size(); i += 97) line[i] = '(';
  write_file(dir / "line.txt", line);
  auto small = spawn_varendil({"small.txt", "small.ps", "80", "P"}, in_directory(dir));
  auto run = spawn_varendil({"line.txt", "line.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tokenize(read_file(dir / "line.ps"), compute_layout(80, 'P')),
            "H S1 (\\050" + std::string(79, 'x') + ") E T1");
  EXPECT_LT(run.max_rss_kb, small.max_rss_kb + 4096) << "small run: " << small.max_rss_kb << " KB";
}

// Memory that runs out anywhere ends the run with the memory message and
// status 255, never an abort, and the last listing stays. The address
// space is limited from where the program cannot even start upwards, until
// the run succeeds; every run in between ends one of the two ways.
TEST(Faults, OutOfMemoryEndsWithTheMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs an address space that no limit allows";
#endif
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  const std::string last = "%!PS\r\n(the last good listing)newline \r\nshowpage \r\n";
  int out_of_memory = 0;
  bool started = false;
  for (int limit_kb = 2000; limit_kb < 64000; limit_kb += 25) {
    write_file(dir / "last.ps", last);
    const std::string command = "cd '" + dir.path + "' && ulimit -v " + std::to_string(limit_kb) +
                                " && exec '" VARENDIL_BINARY
                                "' a.txt last.ps 80 P > out.txt 2>&1 < /dev/null";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << limit_kb << " KB: ended by a signal";
    const int code = WEXITSTATUS(status);
    if (code == 127) continue;  // the loader found no room for the libraries
    started = true;
    if (code == 0) break;
    ASSERT_EQ(code, 255) << limit_kb << " KB: " << read_file(dir / "out.txt");
    const std::string out = read_file(dir / "out.txt");
    EXPECT_EQ(out.rfind(kBanner, 0), 0u) << out;
    EXPECT_TRUE(out.ends_with("** ERROR : Not enough memory.\n")) << limit_kb << " KB: " << out;
    EXPECT_EQ(read_file(dir / "last.ps"), last) << limit_kb;
    EXPECT_EQ(testing::shell_output("ls -A '" + dir.path + "'"), "a.txt\nlast.ps\nout.txt\n");
    ++out_of_memory;
  }
  if (!started) GTEST_SKIP() << "the program cannot start with its address space limited (a sanitizer build)";
  EXPECT_GT(out_of_memory, 0);
}

// Where the system gives no thread (every thread's stack, as large as the
// stack limit, finds no room in the address space), the run does on its
// own thread what the threads would have done: the same stream and PDF,
// fonts on and off, the old listing replaced whole and no new file left.
TEST(Faults, NoThreadsTheSameDocument) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs an address space that no limit allows";
#endif
  const char* font = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  TempDir dir;
  // Several buffers of output, a few characters for the glyph fonts.
  std::string text;
  for (int i = 0; text.size() < 3000000; ++i) {
    text += "line " + std::to_string(i) + (i % 5000 == 0 ? " αβγ ┌─┐" : "") + "\t(x)\\y\n";
  }
  write_file(dir / "a.txt", text);
  for (const char* name : {"a.ps", "a.pdf"}) {
    for (const char* fonts : {"", font}) {
      if (*fonts != '\0' && !testing::file_exists(font)) continue;
      SCOPED_TRACE(std::string(name) + (*fonts == '\0' ? " fonts off" : " fonts on"));
      const std::string run =
          "cd '" + dir.path + "' && VARENDIL_FONTS='" + fonts + "' exec '" VARENDIL_BINARY "' a.txt ";
      ASSERT_EQ(system((run + "free." + name + " 80 P > out.txt 2>&1 < /dev/null").c_str()), 0);
      write_file(dir / name, std::string(name).ends_with(".pdf") ? "%PDF-1.4\nold\n" : "%!PS\nold\n");
      const int status = system(("ulimit -s 4000000 && ulimit -v 1000000 && " + run + name +
                                 " 80 P > out.txt 2>&1 < /dev/null").c_str());
      ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << read_file(dir / "out.txt");
      if (WEXITSTATUS(status) == 127) GTEST_SKIP() << "the program cannot start with its address space limited";
      EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir / "out.txt");
      EXPECT_TRUE(read_file(dir / name) == read_file(dir / ("free." + std::string(name))));
      EXPECT_EQ(testing::shell_output("ls -A '" + dir.path + "' | grep -c varendil-"), "0\n");
    }
  }
}

}  // namespace
}  // namespace varendil
