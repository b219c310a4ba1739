// SPDX-License-Identifier: MIT
// varendil.exe run as Windows users run it, under Wine or Windows: drive
// letters, backslashes, devices, names in any script, console messages in
// CR LF. tools/compare-windows-stream compares its streams with the Linux
// build's.
#include <fcntl.h>
#include <io.h>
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

using testing::in_directory;
using testing::kBanner;
using testing::make_directory;
using testing::read_file;
using testing::RunOptions;
using testing::spawn_varendil;
using testing::TempDir;
using testing::tokenize;
using testing::write_file;

std::string windows_path(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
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
  auto run = spawn_varendil({folder + "*.TXT", "all.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting " + folder + "a.txt to all.ps\r\n" +
                         "   Printing and converting " + folder + "b.Txt to all.ps\r\n" +
                         "   Printing and converting " + folder + "C.TXT to all.ps\r\n" +
                         "   Printing and converting " + folder + "kept.txt to all.ps\r\n");
  EXPECT_EQ(tokenize(read_file(dir / "all.ps"), compute_layout(80, 'P')),
            "H S1 (ay) E P S2 (bee) E P S3 (sea) E P S4 (kept) E T4");
  set_attributes(dir / "kept.txt", FILE_ATTRIBUTE_NORMAL);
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
    auto second = spawn_varendil({"a.txt", "out.ps", "80", "P"}, in_directory(dir));
    EXPECT_EQ(second.status, 254);
    EXPECT_EQ(second.out, refused);
    EXPECT_EQ(second.err, "\r\n          : It is being written by another run\r\n");
    EXPECT_EQ(read_file(dir / "out.ps"), stream) << "a reader sees the file while it is locked";
    EXPECT_TRUE(close_output(first_run));
  }
  HANDLE viewer = CreateFileW(wide_from_utf8(dir / "out.ps").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  auto run = spawn_varendil({"a.txt", "out.ps", "80", "P"}, in_directory(dir));
  CloseHandle(viewer);
  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(run.out, refused);
  EXPECT_EQ(run.err.find("another run"), std::string::npos) << run.err;
  EXPECT_NE(run.err, "\r\n          : Unknown error\r\n");
  EXPECT_EQ(read_file(dir / "out.ps"), stream);
}

// The destination is recognised among the inputs by its identity, also
// under another spelling of its name.
TEST(WindowsProgram, DestinationAmongTheInputsIsSkipped) {
  TempDir dir;
  write_file(dir / "a.txt", "ay\n");
  auto run = spawn_varendil({"*.*", "OUT.PS", "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting a.txt to OUT.PS\r\n" +
                         "   Skipping OUT.PS: it is the destination\r\n");
  EXPECT_EQ(tokenize(read_file(dir / "OUT.PS"), compute_layout(80, 'P')), "H S1 (ay) E T1");
}

// Writes `bytes` to the file at the long form of `path`.
void write_long(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(host_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// The content of the file at the long form of `path`, or "<missing>".
std::string read_long(const std::string& path) {
  HANDLE file = CreateFileW(host_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char block[4096];
  DWORD n = 0;
  while (ReadFile(file, block, sizeof block, &n, nullptr) && n > 0) bytes.append(block, n);
  CloseHandle(file);
  return bytes;
}

// Paths longer than MAX_PATH work for the pattern, the inputs and the
// destination, which is replaced there as anywhere else.
TEST(WindowsProgram, PathsLongerThanMaxPath) {
  TempDir dir;
  std::string deep = windows_path(dir.path);
  while (deep.size() < 300) {
    deep += "\\a-folder-of-a-long-name-" + std::to_string(deep.size());
    ASSERT_TRUE(CreateDirectoryW(host_path(deep).c_str(), nullptr)) << deep;
  }
  write_long(deep + "\\in.txt", "deep\n");
  write_long(deep + "\\out.ps", "%!PS\r\nthe last listing\r\n");
  for (const std::string& pattern : {deep + "\\in.txt", deep + "\\*.txt"}) {
    auto run = spawn_varendil({pattern, deep + "\\out.ps", "80", "P"}, in_directory(dir));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(tokenize(read_long(deep + "\\out.ps"), compute_layout(80, 'P')), "H S1 (deep) E T1");
  }
}

// Names in any script reach the file system whole, as arguments and as
// found names.
TEST(WindowsProgram, NamesInAnyScript) {
  TempDir dir;
  const std::string input = "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt";  // été 日本.txt
  const std::string output = "r\xc3\xa9sum\xc3\xa9.ps";                          // résumé.ps
  write_file(dir / input, "caf\xc3\xa9\n");
  auto run = spawn_varendil({"*\xe6\x9c\xac.txt", output, "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "   Printing and converting " + input + " to " + output + "\r\n");
  EXPECT_NE(read_file(dir / output), "<missing>");
}

// Help in Windows' terms: /? asks for it, the wildcards are * and ? only,
// and the hint for too many parameters quotes as cmd.exe does.
TEST(WindowsProgram, HelpSpeaksTheHostsLanguage) {
  auto help = spawn_varendil({"/?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, spawn_varendil({"--help"}).out);
  EXPECT_NE(help.out.find("the wildcards * and ? in the last part"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("[...]"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("./-"), std::string::npos) << help.out;
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  auto many = spawn_varendil({"my", "notes.txt", "out.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(many.status, 255);
  EXPECT_EQ(many.out, kBanner + "** ERROR : Too many parameters; quote the pattern so that the "
                                "shell leaves it: \"src\\*.c\"\r\n");
  EXPECT_FALSE(testing::file_exists(dir / "out.ps"));
}

// A slow producer on standard input with the glyph fonts on: the
// look-ahead keeps what came before the pause, and the text that came
// later is read on from the pipe: its character that the look-ahead did
// not see (one the font lacks) prints as its stand-in, with no warning.
TEST(WindowsProgram, SlowProducerIsReadAheadUpToItsPause) {
  const std::string font = "Z:\\usr\\share\\fonts\\truetype\\noto\\NotoSansMono-Regular.ttf";
  if (!testing::file_exists(font)) GTEST_SKIP() << "Noto Sans Mono is not at " << font;
  SetEnvironmentVariableW(L"VARENDIL_FONTS", wide_from_utf8(font).c_str());
  TempDir dir;
  int text[2];
  ASSERT_EQ(_pipe(text, 1 << 16, _O_BINARY | _O_NOINHERIT), 0);
  RunOptions options = in_directory(dir);
  options.input_fd = text[0];
  testing::Started started = testing::start_varendil({"-", "out.ps", "80", "P"}, options);
  const std::string first = "hello \xce\x95\xce\xbb\n";  // Ελ
  ASSERT_EQ(_write(text[1], first.data(), static_cast<unsigned>(first.size())),
            static_cast<int>(first.size()));
  // Once the program has taken the first part, a pause, then the rest.
  const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(text[0]));
  DWORD waiting = 1;
  for (int i = 0; i < 3000 && waiting > 0; ++i) {
    ASSERT_TRUE(PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr));
    if (waiting > 0) Sleep(10);
  }
  _close(text[0]);
  Sleep(1000);
  const std::string later = "world \xe6\x97\xa5\n";  // 日, which Noto Sans Mono lacks
  ASSERT_EQ(_write(text[1], later.data(), static_cast<unsigned>(later.size())),
            static_cast<int>(later.size()));
  _close(text[1]);
  const auto run = testing::finish_varendil(started);
  SetEnvironmentVariableW(L"VARENDIL_FONTS", L"");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "") << "the look-ahead read past the pause";
  const std::string stream = read_file(dir / "out.ps");
  EXPECT_NE(stream.find("uni0395"), std::string::npos);
  EXPECT_EQ(stream.find("uni65E5"), std::string::npos);
  EXPECT_NE(stream.find("(world ?)newline"), std::string::npos);
}

}  // namespace
}  // namespace varendil
