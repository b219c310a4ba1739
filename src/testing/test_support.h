// SPDX-License-Identifier: MIT
// Helpers for the tests: temporary directories, files, and runs of the
// built program with its output captured.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/formats.h"
#include "pages/layout.h"
#include "version.h"

namespace varendil::testing {

/// The program's first line on the console, without its line end.
inline const std::string kBannerText =
    std::string("VARENDIL - PostScript Print Program ") + kVersion + ", by the VARENDIL developers";

/// The host's line end on the console streams, which are text streams on
/// Windows: "\n", on Windows "\r\n".
inline const std::string kConsoleLineEnd =
#ifdef _WIN32
    "\r\n";
#else
    "\n";
#endif

/// The banner with the host's line end.
inline const std::string kBanner = kBannerText + kConsoleLineEnd;

/// `text` with every "\n" as the host's line end.
inline std::string host_lines(const std::string& text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') {
      lines += kConsoleLineEnd;
    } else {
      lines += c;
    }
  }
  return lines;
}

/// `path` spelled as the host's users spell it: every "/" as "\\" on Windows.
inline std::string host_path(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

/// The host's null device.
inline const std::string kNullDevice =
#ifdef _WIN32
    "NUL";
#else
    "/dev/null";
#endif

/// A fresh directory under $TMPDIR (or /tmp), removed with its contents at
/// the end of the scope.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// path + "/" + name.
  std::string operator/(const std::string& name) const;
};

/// Writes `bytes` to `path` (created or emptied); aborts the test on failure.
void write_file(const std::string& path, const std::string& bytes);

/// The whole content of `path`, or "<missing>" when it cannot be read.
std::string read_file(const std::string& path);

/// Makes the directory `path`; fails the test when it cannot.
void make_directory(const std::string& path);

/// Whether `path` exists.
bool file_exists(const std::string& path);

/// What a run of the program printed and how it ended.
struct RunResult {
  /// The exit status, or 128 + the signal number that ended the program.
  int status = -1;
  std::string out;
  std::string err;
  /// The program's peak resident memory.
  long max_rss_kb = 0;
};

/// How to run the program.
struct RunOptions {
  std::string directory;  ///< where it runs; empty: the test's own
  bool own_session = true;  ///< setsid(): no controlling terminal
  bool as_unprivileged_user = false;  ///< drop root to "nobody" first
  std::string input;  ///< standard input
  int input_fd = -1;  ///< standard input from this descriptor instead, when set
};

/// Options that run the program in `dir`.
inline RunOptions in_directory(const TempDir& dir) {
  RunOptions options;
  options.directory = dir.path;
  return options;
}

/// A run of the built program that goes on while the test does more.
struct Started {
  int pid = -1;
  std::unique_ptr<TempDir> capture;  ///< where its output goes
};

/// Starts the built varendil with `args`.
Started start_varendil(const std::vector<std::string>& args, const RunOptions& options = {});

/// Waits for a started run to end and returns what it printed.
RunResult finish_varendil(Started& started);

/// Runs the built varendil with `args` and returns what it printed.
RunResult spawn_varendil(const std::vector<std::string>& args, const RunOptions& options = {});

/// Converts `text` with convert_file at `columns` and `orientation` as the
/// run's only file, and returns the stream written, trailer included.
std::string convert_to_stream(const std::string& text, int columns, char orientation = 'P');

/// Converts `text` with convert_file at `columns` and `orientation`, and
/// returns the stream written, in the test tokens of `tokenize`.
std::string convert_to_tokens(const std::string& text, int columns, char orientation = 'P');

/// Describes a stream as tokens separated by spaces, with the layout's own
/// fragment texts: "H" the header, first prologue and document set-up, "P"
/// a later prologue, "S3" the comment and set-up of page 3, "E" a page end,
/// "(text)" a text line and "T5" the trailer of 5 pages; anything else
/// shows as "?rest".
std::string tokenize(const std::string& stream, const Layout& layout);

/// Sends standard output and the error stream of this process to files
/// while it lives; `out()` and `err()` give what arrived.
struct CapturedConsole {
  TempDir dir;
  int saved_out = -1;
  int saved_err = -1;
  CapturedConsole();
  ~CapturedConsole();
  std::string out();
  std::string err();
};

/// Whether Ghostscript is at hand.
bool have_ghostscript();

/// What `command`, run by the shell, writes to its standard output; ""
/// when it cannot be started.
std::string shell_output(const std::string& command);

/// The text Ghostscript finds on the pages of the file `ps`, a form feed
/// between pages, its messages mixed in; "" when gs cannot be started.
std::string rendered_text(const std::string& ps);


}  // namespace varendil::testing
