// The prompts on a Windows console: key events written into the console's
// input as a keyboard would make them, read by varendil.exe through
// ReadConsoleInputW. These tests need a console; tools/check-windows-console
// runs them in one (under Wine, a terminal in tmux).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wide_text.h"
#include "postscript/layout.h"
#include "test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::RunOptions;
using testing::TempDir;
using testing::tokenize;
using testing::write_file;

HANDLE console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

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
// releases, Shift alone, a character beyond ASCII, Ctrl with an arrow, F1):
// the answers come out as the keys say, the console's modes come back, and
// the echo (here in a file) is the editor's.
TEST(WindowsConsole, EditingKeysAnswerEveryPrompt) {
  Console c;
  NEED_CONSOLE(c);
  FlushConsoleInputBuffer(c.input);
  TempDir dir;
  write_file(dir / "a.txt", "hello\n");
  const DWORD input_mode = c.input_mode(), output_mode = c.output_mode();
  write_events(c, typed(L"b.txt") + kHome + kDelete + key(VK_SHIFT, 42) + typed(L"a") + kEnd +
                      key(L'E', 18, L'\u00e9') + key(VK_LEFT, 75, 0, LEFT_CTRL_PRESSED) +
                      key(VK_F1, 59) + kEnter);
  write_events(c, typed(L"zzz") + kF5 + typed(L"out.ps") + kEnter);
  write_events(c, typed(L"9") + kBackspace + typed(L"80x") + kLeft + kLeft + kRight + kDelete +
                      kEnter);
  write_events(c, typed(L"L") + kEnter);
  auto run = testing::spawn_varendil({}, on_the_console(dir));
  EXPECT_EQ(run.status, 0);
  const std::string esc = "\x1b";
  EXPECT_EQ(run.out.substr(0, run.out.find("\r\n", 70) + 2),
            "VARENDIL - PostScript Print Program 1.3, by the VARENDIL developers\r\n"
            " Filename(s) of file to be printed : b.txt" + esc + "[5D.txt " + esc + "[5Da.txt" +
                esc + "[4D" + esc + "[4C\r\n");
  EXPECT_NE(run.out.find("\r\n   Printing and converting a.txt to out.ps\r\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(tokenize(read_file(dir / "out.ps"), compute_layout(80, 'L')), "P S (hello) E");
  EXPECT_EQ(c.input_mode(), input_mode);
  EXPECT_EQ(c.output_mode(), output_mode);
}

TEST(WindowsConsole, EscCancelsTheRun) {
  Console c;
  NEED_CONSOLE(c);
  FlushConsoleInputBuffer(c.input);
  TempDir dir;
  write_events(c, typed(L"ab") + kLeft + kEsc);
  auto run = testing::spawn_varendil({}, on_the_console(dir));
  EXPECT_EQ(run.status, 255);
  const std::string esc = "\x1b";
  EXPECT_EQ(run.out, "VARENDIL - PostScript Print Program 1.3, by the VARENDIL developers\r\n"
                     " Filename(s) of file to be printed : ab" + esc + "[D" + esc + "[1C" + esc +
                         "[D " + esc + "[D" + esc + "[D " + esc + "[D\r\n");
}

BOOL WINAPI handled(DWORD) { return TRUE; }

// Ctrl+C while an answer is typed ends the run, not as a success, and
// leaves the console's modes as they were.
TEST(WindowsConsole, CtrlCRestoresTheConsole) {
  Console c;
  NEED_CONSOLE(c);
  FlushConsoleInputBuffer(c.input);
  TempDir dir;
  const DWORD input_mode = c.input_mode(), output_mode = c.output_mode();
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
}

}  // namespace
}  // namespace varendil
