// SPDX-License-Identifier: MIT
// The prompts on a Windows console: key events written into the console's
// input as a keyboard would make them, read by varendil.exe through
// ReadConsoleInputW, and the console's screen read back. These tests need a
// console; tools/check-windows-console runs them in one (under Wine, a
// terminal in tmux).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/screen_model.h"
#include "host/windows/wide_text.h"
#include "pages/layout.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::RunOptions;
using testing::TempDir;
using testing::tokenize;
using testing::write_file;

// CONIN$ or CONOUT$ of the test's own console, which the program shares.
HANDLE console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The console's input and output, and their modes as they are now.
struct Console {
  HANDLE input = console(L"CONIN$");
  HANDLE output = console(L"CONOUT$");
  ~Console() {
    CloseHandle(input);
    CloseHandle(output);
  }
  DWORD input_mode() const {
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    return mode;
  }
  DWORD output_mode() const {
    DWORD mode = 0;
    GetConsoleMode(output, &mode);
    return mode;
  }
  bool present() const {
    DWORD mode;
    return GetConsoleMode(input, &mode) != 0;
  }
};

// Clears the console's screen and puts the cursor home.
void clear_screen(const Console& c) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(c.output, &info));
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y), done = 0;
  FillConsoleOutputCharacterW(c.output, L' ', cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(c.output, COORD{0, 0});
}

// What the console's screen shows, row by row in UTF-8, without the spaces
// at the rows' ends and without the empty rows at the bottom. Wine's console
// keeps the echo's ANSI movements in its rows as characters and leaves them
// to the terminal it draws on: each row is played as that terminal would.
std::string screen(const Console& c) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(c.output, &info)) return "<no screen>";
  std::string shown, empty_rows;
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(c.output, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                &read);
    row.resize(read);
    ScreenModel drawn;
    drawn.play(utf8_from_wide(row.data(), row.size()));
    if (!drawn.fault.empty()) return "row " + std::to_string(y) + ": " + drawn.fault;
    const std::string text = drawn.text(0);
    if (text.empty()) {
      empty_rows += "\n";
      continue;
    }
    shown += empty_rows + text + "\n";
    empty_rows.clear();
  }
  return shown;
}

#define NEED_CONSOLE(c)                                                       \
  if (!(c).present()) GTEST_SKIP() << "no console: tools/check-windows-console runs this"

// One key event as a keyboard makes it.
INPUT_RECORD event(bool down, WORD virtual_key, WORD scan, wchar_t character, DWORD state = 0) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = down;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtual_key;
  key.wVirtualScanCode = scan;
  key.uChar.UnicodeChar = character;
  key.dwControlKeyState = state;
  return record;
}

// A key pressed and let go.
std::vector<INPUT_RECORD> key(WORD virtual_key, WORD scan, wchar_t character = 0, DWORD state = 0) {
  return {event(true, virtual_key, scan, character, state),
          event(false, virtual_key, scan, character, state)};
}

std::vector<INPUT_RECORD> typed(const std::wstring& text) {
  std::vector<INPUT_RECORD> events;
  for (wchar_t c : text) {
    for (const INPUT_RECORD& e : key(0, 0, c)) events.push_back(e);
  }
  return events;
}

std::vector<INPUT_RECORD> operator+(std::vector<INPUT_RECORD> a, const std::vector<INPUT_RECORD>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const auto kEnter = key(VK_RETURN, 28, L'\r');
const auto kBackspace = key(VK_BACK, 14, 8);
const auto kEsc = key(VK_ESCAPE, 1, 27);
const auto kHome = key(VK_HOME, 71);
const auto kEnd = key(VK_END, 79);
const auto kLeft = key(VK_LEFT, 75);
const auto kRight = key(VK_RIGHT, 77);
const auto kDelete = key(VK_DELETE, 83);
const auto kF5 = key(VK_F5, 63);

void write_events(const Console& c, const std::vector<INPUT_RECORD>& events) {
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(c.input, events.data(), static_cast<DWORD>(events.size()), &written));
  ASSERT_EQ(written, events.size());
}

RunOptions on_the_console(const TempDir& dir) {
  RunOptions options;
  options.directory = dir.path;
  options.own_session = false;
  return options;
}

// Every editing key, with the events a keyboard adds around them (key
// releases, Shift alone, Ctrl with an arrow, F1), and characters beyond
// ASCII, one of them beyond U+FFFF: the answers come out as the keys say,
// the console shows them as typed, and its modes come back.
TEST(WindowsConsole, EditingKeysAnswerEveryPrompt) {
  Console c;
  NEED_CONSOLE(c);
  FlushConsoleInputBuffer(c.input);
  clear_screen(c);
  TempDir dir;
  write_file(dir / "a.txt", "hello\n");
  const DWORD input_mode = c.input_mode(), output_mode = c.output_mode();
  SetConsoleOutputCP(437);
  write_events(c, typed(L"b.txt") + kHome + kDelete + key(VK_SHIFT, 42) + typed(L"a") + kEnd +
                      key(VK_LEFT, 75, 0, LEFT_CTRL_PRESSED) + key(VK_F1, 59) + kEnter);
  write_events(c, typed(L"zzz") + kF5 + typed(L"r\u00e9sum\U00010348.ps") + kEnter);
  write_events(c, typed(L"9") + kBackspace + typed(L"80x") + kLeft + kLeft + kRight + kDelete +
                      kEnter);
  write_events(c, typed(L"L") + kEnter);
  auto run = testing::spawn_varendil({}, on_the_console(dir));
  EXPECT_EQ(run.status, 0);
  // The messages and the prompts are on the console, not in standard output.
  EXPECT_EQ(run.out, "");
  const std::string destination = "r\xc3\xa9sum\xf0\x90\x8d\x88.ps";
  EXPECT_EQ(tokenize(read_file(dir / destination), compute_layout(80, 'L')), "H S1 (hello) E T1");
  EXPECT_EQ(c.input_mode(), input_mode);
  EXPECT_EQ(c.output_mode(), output_mode);
  EXPECT_EQ(GetConsoleOutputCP(), 437u) << "the console's code page stays UTF-8";
  EXPECT_EQ(screen(c),
            testing::kBannerText + "\n"
            " Filename(s) of file to be printed : a.txt\n"
            " Destination for file to be printed : " + destination + "\n"
            " Width in columns of file(s) to be printed : 80\n"
            " Print Orientation P(ortrait) or L(andscape) : L\n"
            "\n"
            "   Printing and converting a.txt to " + destination + "\n");
}

TEST(WindowsConsole, EscCancelsTheRun) {
  Console c;
  NEED_CONSOLE(c);
  FlushConsoleInputBuffer(c.input);
  clear_screen(c);
  TempDir dir;
  write_events(c, typed(L"ab") + kLeft + kEsc);
  auto run = testing::spawn_varendil({}, on_the_console(dir));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(screen(c), testing::kBannerText + "\n"
                       " Filename(s) of file to be printed :\n");
}

// Enter, Backspace and Esc work when the console gives only their virtual
// key, without the character.
TEST(WindowsConsole, KeysByTheirVirtualKeyAlone) {
  Console c;
  NEED_CONSOLE(c);
  FlushConsoleInputBuffer(c.input);
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  const auto enter = key(VK_RETURN, 28);
  write_events(c, typed(L"a.txtx") + key(VK_BACK, 14) + enter + typed(L"o.ps") + enter +
                      typed(L"80") + enter + typed(L"P") + enter);
  auto run = testing::spawn_varendil({}, on_the_console(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tokenize(read_file(dir / "o.ps"), compute_layout(80, 'P')), "H S1 (a) E T1");

  FlushConsoleInputBuffer(c.input);
  write_events(c, typed(L"a.txt") + key(VK_ESCAPE, 1));
  auto cancelled = testing::spawn_varendil({}, on_the_console(dir));
  EXPECT_EQ(cancelled.status, 255);
}

BOOL WINAPI handled(DWORD) { return TRUE; }

// Ctrl+C while an answer is typed ends the run, not as a success, and
// leaves the console's modes and code page as they were.
TEST(WindowsConsole, CtrlCRestoresTheConsole) {
  Console c;
  NEED_CONSOLE(c);
  FlushConsoleInputBuffer(c.input);
  TempDir dir;
  const DWORD input_mode = c.input_mode(), output_mode = c.output_mode();
  SetConsoleOutputCP(437);
  testing::Started started = testing::start_varendil({}, on_the_console(dir));
  // The program has switched the console to raw keys once line input is off.
  for (int i = 0; i < 200 && (c.input_mode() & ENABLE_LINE_INPUT); ++i) Sleep(50);
  ASSERT_EQ(c.input_mode() & ENABLE_LINE_INPUT, 0u) << "the program never read a key";
  SetConsoleCtrlHandler(handled, TRUE);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  auto run = testing::finish_varendil(started);
  SetConsoleCtrlHandler(handled, FALSE);
  EXPECT_EQ(static_cast<DWORD>(run.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(c.input_mode(), input_mode);
  EXPECT_EQ(c.output_mode(), output_mode);
  EXPECT_EQ(GetConsoleOutputCP(), 437u);
}

// The names of the new file that a run writes beside `name` in `dir`.
std::vector<std::string> new_files_beside(const TempDir& dir, const std::string& name) {
  std::vector<std::string> found;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(wide_from_utf8(dir / ("." + name + ".varendil-*")).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(utf8_from_wide(entry.cFileName));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

// Ctrl+C while the stream is written, after its first megabytes: the old
// listing stays byte for byte and the new file goes.
TEST(WindowsConsole, CtrlCInMidStreamKeepsTheOldListing) {
  Console c;
  NEED_CONSOLE(c);
  TempDir dir;
  const std::string old = "%!PS\r\n(the last good listing)newline \r\nshowpage \r\n";
  write_file(dir / "old.ps", old);
  int text[2];
  ASSERT_EQ(_pipe(text, 1 << 16, _O_BINARY | _O_NOINHERIT), 0);
  RunOptions options = on_the_console(dir);
  options.input_fd = text[0];
  testing::Started started = testing::start_varendil({"-", "old.ps", "80", "P"}, options);
  _close(text[0]);
  std::string block;
  while (block.size() < (256u << 10)) block += "a line of (text) with \\ escapes\n";
  bool big = false;
  for (int i = 0; i < 200 && !big; ++i) {
    ASSERT_EQ(_write(text[1], block.data(), static_cast<unsigned>(block.size())),
              static_cast<int>(block.size()));
    for (const std::string& name : new_files_beside(dir, "old.ps")) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (GetFileAttributesExW(wide_from_utf8(dir / name).c_str(), GetFileExInfoStandard, &data) &&
          data.nFileSizeLow >= (2u << 20)) {
        big = true;
      }
    }
  }
  ASSERT_TRUE(big) << "no new file of 2 MB beside old.ps";
  EXPECT_EQ(read_file(dir / "old.ps"), old) << "while writing";
  SetConsoleCtrlHandler(handled, TRUE);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  auto run = testing::finish_varendil(started);
  SetConsoleCtrlHandler(handled, FALSE);
  _close(text[1]);
  EXPECT_EQ(static_cast<DWORD>(run.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(read_file(dir / "old.ps"), old);
  EXPECT_EQ(new_files_beside(dir, "old.ps"), std::vector<std::string>{});
}

}  // namespace
}  // namespace varendil
