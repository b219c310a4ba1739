// SPDX-License-Identifier: MIT
// The bulk pass as a run of the program meets it where input and output
// are not files: a destination whose writes fail while the input never
// ends, and a slow producer writing to a printer. POSIX: pipes, FIFOs and
// /dev/full.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varendil {
namespace {

using Clock = std::chrono::steady_clock;
using testing::TempDir;

// A pipe to the program's standard input: the test writes, the program reads.
struct InputPipe {
  int read_end = -1;
  int write_end = -1;
  InputPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~InputPipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
  void close_read_end() {
    close(read_end);
    read_end = -1;
  }
};

// Writing to the pipe once the program has gone must fail, not end the test.
struct IgnoredBrokenPipes {
  struct sigaction old {};
  IgnoredBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
  }
  ~IgnoredBrokenPipes() { sigaction(SIGPIPE, &old, nullptr); }
};

// The first failed write ends the run at once: `yes | varendil - /dev/full
// 80 P` reads no more and ends with the close's message and status.
TEST(SlowAndFailingEnds, EndlessInputToAFullDeviceEndsAtOnce) {
  IgnoredBrokenPipes ignored;
  InputPipe input;
  ASSERT_GE(input.read_end, 0);
  testing::RunOptions options;
  options.input_fd = input.read_end;
  testing::Started run = testing::start_varendil({"-", "/dev/full", "80", "P"}, options);
  input.close_read_end();
  // An endless input: lines for as long as the program reads them.
  const std::string lines(64 * 1024, 'y');
  std::string chunk;
  for (size_t i = 0; i < lines.size(); i += 2) chunk += "y\n";
  const auto start = Clock::now();
  bool ended = false;
  while (Clock::now() - start < std::chrono::seconds(10)) {
    if (write(input.write_end, chunk.data(), chunk.size()) < 0) {
      ended = errno == EPIPE;
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(input.write_end);
  input.write_end = -1;
  const testing::RunResult result = testing::finish_varendil(run);
  EXPECT_TRUE(ended) << "the program still read its input after " << seconds << " s";
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ(result.status, 254);
  EXPECT_NE(result.out.find("** ERROR : Unable to close output file.\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
}

// Reads what the FIFO at `fd` gives within `limit`, until `wanted` shows.
std::string read_until(int fd, const std::string& wanted, std::chrono::milliseconds limit) {
  std::string got;
  const auto start = Clock::now();
  while (got.find(wanted) == std::string::npos && Clock::now() - start < limit) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char block[4096];
    const ssize_t n = read(fd, block, sizeof block);
    if (n > 0) got.append(block, static_cast<size_t>(n));
    if (n == 0) break;
  }
  return got;
}

// Sets an environment variable (unsets it for nullptr) while it lives.
struct ScopedVariable {
  std::string name;
  bool had = false;
  std::string before;
  ScopedVariable(const char* n, const char* value) : name(n) {
    if (const char* old = getenv(n)) {
      had = true;
      before = old;
    }
    if (value) {
      setenv(n, value, 1);
    } else {
      unsetenv(n);
    }
  }
  ~ScopedVariable() {
    if (had) {
      setenv(name.c_str(), before.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

// A slow producer (`tail -f log | varendil - /dev/usb/lp0 80 P`): when the
// input is not a file, the stream goes out whenever the next read would
// wait, so the first page reaches the printer before the input ends. With
// the glyph fonts on (the default), the look-ahead takes what came before
// the producer paused: its characters print with their glyphs, and one
// that only came later prints as its stand-in.
TEST(SlowAndFailingEnds, EachPageReachesAPrinterAsItsTextArrives) {
  const struct {
    const char* fonts;  // VARENDIL_FONTS; nullptr: unset, Debian's fonts
    const char* greek;  // how "Ελληνικά" reads back
  } cases[] = {
      {"", "????????"},
      {nullptr, "Ελληνικά"},
  };
  const char* const kNotoMono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fonts ? "fonts off" : "fonts on");
    if (!c.fonts && !testing::file_exists(kNotoMono)) {
      GTEST_SKIP() << "the fonts the tests install (fonts-noto-mono, ...) are not installed";
    }
    ScopedVariable fonts("VARENDIL_FONTS", c.fonts);
    TempDir dir;
    ScopedVariable temporary("TMPDIR", dir.path.c_str());
    const std::string printer = dir / "printer";
    ASSERT_EQ(mkfifo(printer.c_str(), 0600), 0);
    // The printer's end is open before the program opens its own.
    const int printed = open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(printed, 0);
    InputPipe input;
    ASSERT_GE(input.read_end, 0);
    testing::RunOptions options;
    options.input_fd = input.read_end;
    testing::Started run = testing::start_varendil({"-", printer, "80", "P"}, options);
    input.close_read_end();
    // More lines than a page holds, then nothing for as long as the test waits.
    std::string text = "Ελληνικά\n";
    for (int i = 2; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
    ASSERT_EQ(write(input.write_end, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::string got = read_until(printed, "showpage", std::chrono::seconds(5));
    EXPECT_NE(got.find("showpage \r\n"), std::string::npos)
        << "no page reached the printer while the input went on: " << got.size() << " bytes";
    // The lines that came are out too, past the first page.
    got += read_until(printed, "(line 100)newline", std::chrono::seconds(5));
    EXPECT_NE(got.find("(line 100)newline \r\n"), std::string::npos);
    EXPECT_EQ(got.find("%%EOF"), std::string::npos) << "the stream ended before its input";
    // A character the look-ahead did not see, then the input ends: the
    // last page and the trailer follow.
    const std::string later = "\xe6\x97\xa5 after the pause\n";  // 日
    ASSERT_EQ(write(input.write_end, later.data(), later.size()),
              static_cast<ssize_t>(later.size()));
    close(input.write_end);
    input.write_end = -1;
    got += read_until(printed, "%%EOF", std::chrono::seconds(10));
    close(printed);
    const testing::RunResult result = testing::finish_varendil(run);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(got.find("%%Pages: 2\r\n%%EOF\r\n"), std::string::npos);
    // The copy of what came before the pause is gone with the run.
    EXPECT_EQ(testing::shell_output("ls -A '" + dir.path + "'"), "printer\n");
    if (testing::have_ghostscript()) {
      testing::write_file(dir / "printed.ps", got);
      const std::string lines = testing::rendered_text(dir / "printed.ps");
      EXPECT_NE(lines.find(c.greek), std::string::npos) << lines;
      EXPECT_NE(lines.find("? after the pause"), std::string::npos) << lines;
    }
  }
}

// A text rich in glyphs from fonts (words of Greek and Cyrillic with spaces
// between them, box drawing, a CJK glyph, ASCII around them; a line whose
// glyphs have a long run of spaces between them) gives the same stream from
// a regular file as through a pipe whose producer writes it in odd-sized
// pieces with pauses, each piece a window of its own: a run of glyphs goes
// on wherever a window ends, inside a word, a character or its spaces. The
// first lines, which the look-ahead takes before the producer pauses, hold
// every character of the text.
TEST(SlowAndFailingEnds, GlyphRunsDoNotDependOnWhereTheReadsEnd) {
  const char* const kNotoMono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  const char* const kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
  if (!testing::file_exists(kNotoMono) || !testing::file_exists(kDroid)) {
    GTEST_SKIP() << "fonts-noto-mono or fonts-droid-fallback is not installed";
  }
  ScopedVariable fonts("VARENDIL_FONTS", (std::string(kNotoMono) + ":" + kDroid).c_str());
  IgnoredBrokenPipes ignored;
  const char* const words[] = {
      "\xce\xb1\xce\xbb\xcf\x86\xce\xb1",                  // αλφα
      "\xce\x92\xce\xae\xcf\x84\xce\xb1",                  // Βήτα
      "\xd0\xb6\xd1\x83\xd0\xba",                          // жук
      "\xd0\xa9\xd1\x83\xd0\xba\xd0\xb0",                  // Щука
      "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\xbc",  // ┌──┼
      "\xe6\x97\xa5",                                      // 日
      "x=(1)",
      "ok",
  };
  std::string text;
  for (const char* word : words) text += std::string(word) + " ";
  text += "\n\xce\xb1" + std::string(2000, ' ') + "\xce\xb2\n";
  uint32_t random = 1;
  while (text.size() < 40 * 1000) {
    const int count = 1 + static_cast<int>(random >> 28);
    for (int i = 0; i < count; ++i) {
      random = random * 1103515245 + 12345;
      text += words[(random >> 16) % std::size(words)];
      text += (random >> 8) % 5 == 0 ? "  " : " ";
    }
    text += "\n";
  }
  for (const char* width : {"80", "32767"}) {
    SCOPED_TRACE(std::string(width) + " columns");
    testing::RunOptions from_file;
    from_file.input = text;
    const testing::RunResult file = testing::spawn_varendil({"-", "-", width, "P"}, from_file);
    ASSERT_EQ(file.status, 0) << file.err;
    InputPipe input;
    ASSERT_GE(input.read_end, 0);
    const size_t first = text.find('\n', text.find('\n') + 1) + 1;
    ASSERT_EQ(write(input.write_end, text.data(), first), static_cast<ssize_t>(first));
    testing::RunOptions options;
    options.input_fd = input.read_end;
    testing::Started run = testing::start_varendil({"-", "-", width, "P"}, options);
    input.close_read_end();
    usleep(150 * 1000);  // longer than the look-ahead waits for a producer
    const size_t pieces[] = {7, 13, 29, 3, 61, 17, 101, 1};
    size_t at = first;
    for (size_t k = 0; at < text.size(); ++k) {
      const size_t n = std::min(pieces[k % std::size(pieces)], text.size() - at);
      ASSERT_EQ(write(input.write_end, text.data() + at, n), static_cast<ssize_t>(n));
      at += n;
      usleep(200);
    }
    close(input.write_end);
    input.write_end = -1;
    const testing::RunResult piped = testing::finish_varendil(run);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(file.out.find("VarendilGlyphs"), std::string::npos);
    EXPECT_TRUE(piped.out == file.out) << piped.out.size() << " bytes through the pipe, "
                                       << file.out.size() << " from the file";
  }
}

// A character that goes to the glyph fonts' path, after an escape in the
// same 64-byte block of a line begun in an earlier block: the text before
// it is written once, as it stands. (The loop once handed the line over
// from the block's start, and wrote that part of it twice.)
TEST(BulkPass, GlyphAfterAnEscapeKeepsTheTextBeforeIt) {
  const char* const kNotoMono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  if (!testing::file_exists(kNotoMono)) GTEST_SKIP() << "Noto Sans Mono is not installed";
  ScopedVariable fonts("VARENDIL_FONTS", kNotoMono);
  TempDir dir;
  std::string text;
  std::vector<size_t> lengths;
  for (int i = 0; i < 2000; ++i) {
    lengths.push_back(static_cast<size_t>(50 + i % 28));
    text += std::string(lengths.back(), 'a') + "(\xe2\x94\x80z\n";  // (─z
  }
  testing::write_file(dir / "in.txt", text);
  const testing::RunResult result =
      testing::spawn_varendil({dir / "in.txt", dir / "out.ps", "80", "P"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string stream = testing::read_file(dir / "out.ps");
  // Each line's letters, up to its escaped parenthesis.
  std::vector<size_t> printed;
  for (size_t at = stream.find("\\050"); at != std::string::npos; at = stream.find("\\050", at + 1)) {
    size_t letters = 0;
    while (letters < at && stream[at - 1 - letters] == 'a') ++letters;
    printed.push_back(letters);
  }
  EXPECT_TRUE(printed == lengths) << printed.size() << " lines printed, " << lengths.size() << " written";
}

// A run of glyphs comes out the same whether the block loop takes the line
// or the full rules do: each text is a line of its own (the block loop's),
// then the rest of a form feed's line (the full rules'); the lines after
// them fill the window. The runs end at an ASCII byte, at the width, before
// spaces that end the line, at a character that Courier has or that prints
// nothing, and at what the block loop leaves to the full rules (a mark, a
// wide glyph, a character no font has, four bytes).
TEST(BulkPass, GlyphRunsAreTheSameInTheBlockLoopAndTheFullRules) {
  const char* const kNotoMono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  const char* const kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
  if (!testing::file_exists(kNotoMono)) GTEST_SKIP() << "Noto Sans Mono is not installed";
  ScopedVariable fonts("VARENDIL_FONTS", (std::string(kNotoMono) + ":" + kDroid).c_str());
  const struct {
    const char* text;
    const char* columns;
  } cases[] = {
      {"\xce\x91\xce\xbb\xcf\x86\xce\xb1 \xce\xb2\xce\xae\xcf\x84\xce\xb1, 1.", "80"},  // Αλφα βήτα, 1.
      {"ab (\xce\xb1\xce\xb2) \xd0\xb6\xd0\xb8", "80"},                               // ab (αβ) жи
      {"\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6\xce\xb7\xce\xb8", "7"},       // cut inside the run
      {"\xce\xb1\xce\xb2   x", "80"},                                                  // spaces, then ASCII
      {"\xce\xb1\xce\xb2   ", "4"},                                                    // spaces to the width
      {"\xce\xb1\xce\xb2 \xe2\x94\x80\xe2\x94\x80 \xce\xb3", "80"},                    // αβ ── γ
      {"\xce\xb1\xce\xb2  \xc3\xa9\xce\xb3", "80"},                                    // αβ  éγ
      {"\xce\xb1\xef\xbb\xbf\xce\xb2", "80"},                                          // a byte-order mark
      {"\xce\xb1\xcc\x81\xce\xb2", "80"},                                              // a mark
      {"\xce\xb1\xce\xb2\xce\xb3\xcc\x81", "3"},                                       // a mark at the width
      {"\xce\xb1\xce\xb2\xe6\x97\xa5\xce\xb3", "80"},                                  // αβ日γ
      {"\xce\xb1\xce\xb2\xe6\x97\xa5", "3"},                                           // a wide glyph crossing it
      {"\xce\xb1\xf0\x9f\x98\x80\xce\xb2", "80"},                                      // four bytes
      {"\xce\xb1\xe2\x80\x8b\xce\xb2", "80"},                                          // zero width
      {"\xce\xb1\xee\x80\x80\xce\xb2", "80"},                                          // no font has it
      {"\xce\xb1\tx\xce\xb2", "80"},                                                   // a tab
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + c.columns + " columns");
    TempDir dir;
    std::string text = std::string(c.text) + "\n\f" + c.text + "\n";
    for (int i = 0; i < 200; ++i) text += "filler\n";
    testing::write_file(dir / "in.txt", text);
    const testing::RunResult result =
        testing::spawn_varendil({dir / "in.txt", dir / "out.ps", c.columns, "P"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string stream = testing::read_file(dir / "out.ps");
    // The first printed line of each page: the text's.
    std::vector<std::string> lines;
    for (size_t at = 0; lines.size() < 2; at = stream.find("showpage", at) + 1) {
      const size_t end = stream.find("newline \r\n", at);
      ASSERT_NE(end, std::string::npos) << stream;
      const size_t start = stream.rfind('\n', end) + 1;
      lines.push_back(stream.substr(start, end - start));
    }
    EXPECT_EQ(lines[0], lines[1]);
  }
}

}  // namespace
}  // namespace varendil
