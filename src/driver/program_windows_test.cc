// SPDX-License-Identifier: MIT
// varendil.exe run as Windows users run it, under Wine or Windows: drive
// letters, backslashes, devices, names in any script, console messages in
// CR LF. tools/compare-windows-stream compares its streams with the Linux
// build's.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "driver/formats.h"
#include "host/windows/wide_text.h"
#include "io/output_stream.h"
#include "pages/layout.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::kBanner;
using testing::read_file;
using testing::RunOptions;
using testing::spawn_varendil;
using testing::TempDir;
using testing::tokenize;
using testing::write_file;

RunOptions in(const TempDir& dir) {
  RunOptions options;
  options.directory = dir.path;
  return options;
}

std::string windows_path(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

void make_directory(const std::string& path) {
  ASSERT_TRUE(CreateDirectoryW(wide_from_utf8(path).c_str(), nullptr)) << path;
}

void set_attributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(wide_from_utf8(path).c_str(), attributes)) << path;
}

// A drive-letter pattern finds the ordinary files whatever the case of
// their names, in case-insensitive order; directories, hidden and system
// files are passed over even when their names match.
TEST(WindowsProgram, DriveLetterPatternIgnoresCase) {
  TempDir dir;
  ASSERT_EQ(dir.path[1], ':') << dir.path;
  write_file(dir / "b.Txt", "bee\n");
  write_file(dir / "a.txt", "ay\n");
  write_file(dir / "C.TXT", "sea\n");
  write_file(dir / "other.doc", "no\n");
  write_file(dir / "hidden.txt", "no\n");
  set_attributes(dir / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  write_file(dir / "system.txt", "no\n");
  set_attributes(dir / "system.txt", FILE_ATTRIBUTE_SYSTEM);
  write_file(dir / "kept.txt", "kept\n");
  set_attributes(dir / "kept.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  make_directory(dir / "dir.txt");

  const std::string folder = windows_path(dir.path) + "\\";
  auto run = spawn_varendil({folder + "*.TXT", "all.ps", "80", "P"}, in(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting " + folder + "a.txt to all.ps\r\n" +
                         "   Printing and converting " + folder + "b.Txt to all.ps\r\n" +
                         "   Printing and converting " + folder + "C.TXT to all.ps\r\n" +
                         "   Printing and converting " + folder + "kept.txt to all.ps\r\n");
  EXPECT_EQ(tokenize(read_file(dir / "all.ps"), compute_layout(80, 'P')),
            "H S1 (ay) E P S2 (bee) E P S3 (sea) E P S4 (kept) E T4");
  set_attributes(dir / "kept.txt", FILE_ATTRIBUTE_NORMAL);
}

// A relative pattern with a backslash joins the found names to its
// directory; a device takes the stream.
TEST(WindowsProgram, RelativePatternToADevice) {
  TempDir dir;
  make_directory(dir / "docs");
  write_file(dir / "docs/b.txt", "bee\n");
  write_file(dir / "docs/a.txt", "ay\n");
  auto run = spawn_varendil({"docs\\*.txt", "NUL", "80", "P"}, in(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting docs\\a.txt to NUL\r\n" +
                         "   Printing and converting docs\\b.txt to NUL\r\n");
  EXPECT_EQ(run.err, "");
  auto missing = spawn_varendil({"docs\\*.doc", "NUL", "80", "P"}, in(dir));
  EXPECT_EQ(missing.status, 254);
  EXPECT_EQ(missing.out, kBanner + "** ERROR : File(s) not found.\r\n");
}

// "-" is standard output in binary mode: the stream's CR LF arrives as it
// is, never as CR CR LF, and the messages go to the error stream.
TEST(WindowsProgram, DashWritesCrLfUnchanged) {
  TempDir dir;
  write_file(dir / "a.txt", "one\r\ntwo\n");
  auto file = spawn_varendil({"a.txt", "a.ps", "80", "L"}, in(dir));
  ASSERT_EQ(file.status, 0);
  auto run = spawn_varendil({"a.txt", "-", "80", "L"}, in(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, read_file(dir / "a.ps"));
  EXPECT_NE(run.out.find(")newline \r\n"), std::string::npos);
  EXPECT_EQ(run.out.find("\r\r"), std::string::npos);
  EXPECT_EQ(tokenize(run.out, compute_layout(80, 'L')), "H S1 (one) (two) E T1");
  EXPECT_EQ(run.err, kBanner + "   Printing and converting a.txt to -\r\n");
}

// The pattern "-" reads standard input, with the same CR LF and Ctrl-Z
// rules as a file.
TEST(WindowsProgram, DashReadsStandardInput) {
  TempDir dir;
  RunOptions piped = in(dir);
  piped.input = "one\r\ntwo\r\n\x1a" "after the end\r\n";
  auto run = spawn_varendil({"-", "in.ps", "80", "P"}, piped);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting - to in.ps\r\n");
  EXPECT_EQ(tokenize(read_file(dir / "in.ps"), compute_layout(80, 'P')), "H S1 (one) (two) E T1");
}

// An existing file that holds neither PostScript nor PDF is left as it was; one
// that does is replaced.
TEST(WindowsProgram, OnlyPostScriptIsReplaced) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  write_file(dir / "precious.txt", "precious\r\n");
  auto refused = spawn_varendil({"a.txt", "precious.txt", "80", "P"}, in(dir));
  EXPECT_EQ(refused.status, 254);
  EXPECT_EQ(refused.out, kBanner + "** ERROR : Unable to open output file 'precious.txt'.\r\n");
  EXPECT_EQ(refused.err,
            "\r\n          : It exists and holds neither PostScript nor PDF; it was left unchanged\r\n");
  EXPECT_EQ(read_file(dir / "precious.txt"), "precious\r\n");

  write_file(dir / "old.ps", "%!PS old stream that is longer than the new one ..........\r\n");
  auto replaced = spawn_varendil({"a.txt", "old.ps", "80", "P"}, in(dir));
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(tokenize(read_file(dir / "old.ps"), compute_layout(80, 'P')), "H S1 (a) E T1");
}

// A run holds its destination locked while it writes: a second run on it
// ends before it changes a byte and says so. A program that merely holds
// the file open and keeps writers out (a viewer) is no run: the system's
// own text says what stops the open.
TEST(WindowsProgram, DestinationHeldByARunOrAViewer) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  const std::string stream = "%!PS the first run's stream\r\n";
  write_file(dir / "out.ps", stream);
  const std::string refused = kBanner + "** ERROR : Unable to open output file 'out.ps'.\r\n";
  {
    OutputStream first_run;
    ASSERT_EQ(open_output(first_run, (dir / "out.ps").c_str(), kOurDocumentSignatures),
              OpenOutcome::opened);
    auto second = spawn_varendil({"a.txt", "out.ps", "80", "P"}, in(dir));
    EXPECT_EQ(second.status, 254);
    EXPECT_EQ(second.out, refused);
    EXPECT_EQ(second.err, "\r\n          : It is being written by another run\r\n");
    EXPECT_EQ(read_file(dir / "out.ps"), stream) << "a reader sees the file while it is locked";
    EXPECT_TRUE(close_output(first_run));
  }
  HANDLE viewer = CreateFileW(wide_from_utf8(dir / "out.ps").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  auto run = spawn_varendil({"a.txt", "out.ps", "80", "P"}, in(dir));
  CloseHandle(viewer);
  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(run.out, refused);
  EXPECT_EQ(run.err.find("another run"), std::string::npos) << run.err;
  EXPECT_NE(run.err, "\r\n          : Unknown error\r\n");
  EXPECT_EQ(read_file(dir / "out.ps"), stream);
}

// The system's own text follows a failed call, in one line.
TEST(WindowsProgram, SystemTextWithoutItsLineEnd) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  auto run = spawn_varendil({"a.txt", "no\\such.ps", "80", "P"}, in(dir));
  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(run.out, kBanner + "** ERROR : Unable to open output file 'no\\such.ps'.\r\n");
  const std::string start = "\r\n          : ";
  ASSERT_EQ(run.err.rfind(start, 0), 0u) << run.err;
  const std::string text = run.err.substr(start.size());
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
  EXPECT_NE(text, "Unknown error\r\n");
}

// The destination is recognised among the inputs by its identity, also
// under another spelling of its name.
TEST(WindowsProgram, DestinationAmongTheInputsIsSkipped) {
  TempDir dir;
  write_file(dir / "a.txt", "ay\n");
  auto run = spawn_varendil({"*.*", "OUT.PS", "80", "P"}, in(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting a.txt to OUT.PS\r\n" +
                         "   Skipping OUT.PS: it is the destination\r\n");
  EXPECT_EQ(tokenize(read_file(dir / "OUT.PS"), compute_layout(80, 'P')), "H S1 (ay) E T1");
}

// Names in any script reach the file system whole, as arguments and as
// found names.
TEST(WindowsProgram, NamesInAnyScript) {
  TempDir dir;
  const std::string input = "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt";  // été 日本.txt
  const std::string output = "r\xc3\xa9sum\xc3\xa9.ps";                          // résumé.ps
  write_file(dir / input, "caf\xc3\xa9\n");
  auto run = spawn_varendil({"*\xe6\x9c\xac.txt", output, "80", "P"}, in(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting " + input + " to " + output + "\r\n");
  EXPECT_NE(read_file(dir / output), "<missing>");
}

// Without a console a missing parameter cannot be asked for.
TEST(WindowsProgram, MissingParameterWithoutAConsole) {
  TempDir dir;
  RunOptions detached = in(dir);
  detached.own_session = true;
  auto run = spawn_varendil({"*.txt"}, detached);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out.rfind(kBanner + "** ERROR : No terminal to ask for the parameters", 0), 0u)
      << run.out;
  EXPECT_FALSE(testing::file_exists(dir / "out.ps"));
}

}  // namespace
}  // namespace varendil
