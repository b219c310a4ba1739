// SPDX-License-Identifier: MIT
#include "console/line_editor.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/screen_model.h"
#include "keys/key_codes.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

// Key codes as the keyboard gives them: extended keys come as the prefix
// and the scan code.
#define LEFT kExtendedKeyPrefix, kScanLeft
#define RIGHT kExtendedKeyPrefix, kScanRight
#define HOME kExtendedKeyPrefix, kScanHome
#define END kExtendedKeyPrefix, kScanEnd
#define DEL kExtendedKeyPrefix, kScanDelete
#define F5 kFunctionKeyPrefix, kScanF5

// A code below this, among the keys, is no key: the window takes the width
// kResize - code before the next key.
constexpr int kResize = -1000000;
#define RESIZE(columns) kResize - (columns)
// A character beyond ASCII, by its code point.
#define CHAR(code_point) kCharacterKeyBase + (code_point)

struct Keys {
  std::vector<int> codes;
  int width = 0;
  size_t at = 0;
};

int next_key(void* context) {
  auto& keys = *static_cast<Keys*>(context);
  while (keys.at < keys.codes.size() && keys.codes[keys.at] <= kResize) {
    keys.width = kResize - keys.codes[keys.at++];
  }
  return keys.at < keys.codes.size() ? keys.codes[keys.at++] : -1;
}

int row_width(void* context) { return static_cast<Keys*>(context)->width; }

struct Edit {
  std::string line;
  int result;
  std::string echo;
};

// Edits with `codes` after `prompt` in a row `width` columns wide (0: not
// known).
Edit edit(std::vector<int> codes, int width = 0, const std::string& prompt = "") {
  Keys keys{std::move(codes), width};
  // A file of the test's own holds the echo: every host has one. (The
  // Windows runtime's tmpfile() makes its file in the drive's root, where
  // it can fail, and did under Wine with tests running side by side.)
  testing::TempDir dir;
  FILE* echo = fopen((dir / "echo").c_str(), "w+b");
  if (!echo) abort();
  Edit e;
  e.line = "left over";
  e.result = edit_line(e.line, prompt, KeySource{next_key, row_width, &keys}, echo);
  rewind(echo);
  char block[4096];
  while (size_t n = fread(block, 1, sizeof block, echo)) e.echo.append(block, n);
  fclose(echo);
  return e;
}

std::vector<int> typed(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* what;
  std::vector<int> keys;
  std::string line;
  int result;
  std::string echo;  // "^" stands for ESC
};

std::string with_esc(std::string text) {
  for (char& c : text) {
    if (c == '^') c = 27;
  }
  return text;
}

const Case kCases[] = {
    {"Enter first", {kKeyEnter}, "", 0, ""},
    {"the tail counts", typed("abc") + std::vector<int>{LEFT, LEFT, kKeyEnter}, "abc", 0,
     "abc^[D^[D"},
    {"insert in the middle", typed("abc") + std::vector<int>{LEFT, LEFT} + typed("x") + std::vector<int>{kKeyEnter},
     "axbc", 0, "abc^[D^[Dxbc^[2D"},
    {"Backspace in the middle", typed("abcd") + std::vector<int>{LEFT, LEFT, kKeyBackspace, kKeyEnter}, "acd", 0,
     "abcd^[D^[D^[Dcd ^[3D"},
    {"Backspace at the end", typed("ab") + std::vector<int>{kKeyBackspace, kKeyEnter}, "a", 0, "ab^[D ^[1D"},
    {"Del in the middle", typed("abcd") + std::vector<int>{LEFT, LEFT, DEL, kKeyEnter}, "abd", 0,
     "abcd^[D^[Dd ^[2D"},
    {"Del of the last character", typed("ab") + std::vector<int>{LEFT, DEL, kKeyEnter}, "a", 0,
     "ab^[D ^[1D"},
    {"Home then typing", typed("abc") + std::vector<int>{HOME} + typed("x") + std::vector<int>{HOME, kKeyEnter},
     "xabc", 0, "abc^[3Dxabc^[3D^[1D"},
    {"Right and End", typed("abc") + std::vector<int>{HOME, RIGHT, END, kKeyEnter}, "abc", 0,
     "abc^[3D^[C^[2C"},
    {"Esc after Left", typed("ab") + std::vector<int>{LEFT, kKeyEsc}, "", 1,
     "ab^[D^[1C^[D ^[D^[D ^[D"},
    {"F5 clears and goes on", typed("abc") + std::vector<int>{F5} + typed("xy") + std::vector<int>{kKeyEnter},
     "xy", 0, "abc^[D ^[D^[D ^[D^[D ^[Dxy"},
    {"nothing to act on", std::vector<int>{kKeyBackspace, LEFT, HOME, DEL, RIGHT, END} + typed("a") +
     std::vector<int>{DEL, RIGHT, END, HOME, kKeyBackspace, LEFT, kKeyEnter},
     "a", 0, "a^[1D"},
    // Scan codes that are the numbers of Enter, Backspace and Esc are not those keys.
    {"keys with no row",
     std::vector<int>{kExtendedKeyPrefix, kScanUp, kExtendedKeyPrefix, kScanDown, kExtendedKeyPrefix,
                      kScanInsert, kFunctionKeyPrefix, kScanF1, kFunctionKeyPrefix, kScanF10, 9, 127,
                      128, 255, 1, 31, kExtendedKeyPrefix, kKeyEnter, kExtendedKeyPrefix,
                      kKeyBackspace, kExtendedKeyPrefix, kKeyEsc, kUnnamedKey, kKeyEnter},
     "", 0, ""},
    {"a failing keyboard cancels", typed("ab"), "", 1, "ab^[D ^[D^[D ^[D"},
};

// The same echo whether the row's width is unknown or the row is wide
// enough for the line: 80 columns after a prompt of 37, 20 after one of 2.
TEST(LineEditor, KeySequences) {
  const struct {
    int width;
    std::string prompt;
  } rows[] = {{0, ""}, {80, " Filename(s) of file to be printed : "}, {20, "> "}};
  for (const auto& row : rows) {
    for (const Case& c : kCases) {
      Edit e = edit(c.keys, row.width, row.prompt);
      EXPECT_EQ(e.line, c.line) << c.what << " at " << row.width;
      EXPECT_EQ(e.result, c.result) << c.what << " at " << row.width;
      EXPECT_EQ(e.echo, with_esc(c.echo)) << c.what << " at " << row.width;
    }
  }
}

// Characters of several bytes are one character each: typed, deleted and
// moved over whole, one column each.
TEST(LineEditor, CharactersBeyondAscii) {
  const int e_acute = CHAR(0xe9), euro = CHAR(0x20ac), zhe = CHAR(0x416);
  const Case cases[] = {
      {"typed", typed("caf") + std::vector<int>{e_acute} + typed(".txt") + std::vector<int>{kKeyEnter},
       "caf\xc3\xa9.txt", 0, "caf\xc3\xa9.txt"},
      {"Del and Backspace take the whole character",
       std::vector<int>{'a', e_acute, 'b', LEFT, LEFT, DEL, kKeyEnter}, "ab", 0,
       "a\xc3\xa9" "b^[D^[Db ^[2D"},
      {"Backspace over it", std::vector<int>{'a', euro, kKeyBackspace, kKeyEnter}, "a", 0,
       "a\xe2\x82\xac^[D ^[1D"},
      {"moved over as one column", std::vector<int>{zhe, euro, HOME, RIGHT, 'x', END, kKeyEnter},
       "\xd0\x96x\xe2\x82\xac", 0,
       "\xd0\x96\xe2\x82\xac^[2D^[Cx\xe2\x82\xac^[1D^[1C"},
      {"only characters of one column",
       std::vector<int>{CHAR(0x65e5), CHAR(0x301), CHAR(0x200b), CHAR(0x1f600), CHAR(0x85),
                        CHAR(0xfeff), CHAR(0xe000), CHAR(0x110000), 0xe9, kKeyEnter},
       "", 0, ""},
  };
  for (const Case& c : cases) {
    Edit e = edit(c.keys, 80, "> ");
    EXPECT_EQ(e.line, c.line) << c.what;
    EXPECT_EQ(e.result, c.result) << c.what;
    EXPECT_EQ(e.echo, with_esc(c.echo)) << c.what;
  }
  // The limit counts characters, not bytes.
  std::vector<int> many(80, e_acute);
  Edit e = edit(many + std::vector<int>{kKeyEnter});
  std::string full;
  for (int i = 0; i < 79; ++i) full += "\xc3\xa9";
  EXPECT_EQ(e.line, full);
}

TEST(LineEditor, HoldsAtMost79Characters) {
  std::string full(79, 'x');
  Edit e = edit(typed(full) + typed("yz") + std::vector<int>{HOME, kKeyEnter});
  EXPECT_EQ(e.line, full);
  EXPECT_EQ(e.echo, full + with_esc("^[79D"));
  // Room made by a deletion can be typed into again.
  e = edit(typed(full) + std::vector<int>{kKeyBackspace} + typed("yz") + std::vector<int>{kKeyEnter});
  EXPECT_EQ(e.line, std::string(78, 'x') + "y");
}

// What the screen shows after `prompt` and the echo of `codes`.
struct Shown {
  Edit edit;
  ScreenModel screen;
};

// What `echo` (a temporary file) received since `played` bytes; the file
// stays positioned at its end for the next write.
std::string echoed_since(FILE* echo, size_t& played) {
  fflush(echo);
  const long end = ftell(echo);
  std::string text(static_cast<size_t>(end) - played, '\0');
  fseek(echo, static_cast<long>(played), SEEK_SET);
  text.resize(fread(text.data(), 1, text.size(), echo));
  fseek(echo, end, SEEK_SET);
  played = static_cast<size_t>(end);
  return text;
}

Shown show(std::vector<int> codes, int width, const std::string& prompt) {
  Shown s;
  s.screen.width = width;
  s.screen.play(prompt);
  // Resizes are played where they fall: the echo of each key is played
  // with the width in force when the key was read.
  Keys keys{codes, width};
  testing::TempDir dir;
  FILE* echo = fopen((dir / "echo").c_str(), "w+b");
  if (!echo) abort();
  struct Stepper {
    Keys* keys;
    ScreenModel* screen;
    FILE* echo;
    size_t played = 0;
  } stepper{&keys, &s.screen, echo};
  auto read = [](void* context) {
    auto& st = *static_cast<Stepper*>(context);
    st.screen->play(echoed_since(st.echo, st.played));
    int before = st.keys->width;
    int key = next_key(st.keys);
    if (st.keys->width != before) st.screen->resize(st.keys->width);
    return key;
  };
  auto width_now = [](void* context) { return static_cast<Stepper*>(context)->keys->width; };
  s.edit.result = edit_line(s.edit.line, prompt, KeySource{read, width_now, &stepper}, echo);
  s.screen.play(echoed_since(echo, stepper.played));
  size_t from_start = 0;
  s.edit.echo = echoed_since(echo, from_start);
  fclose(echo);
  return s;
}

std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

std::vector<int> typed_letters(size_t n) { return typed(letters(n)); }

std::vector<int> times(size_t n, std::vector<int> keys) {
  std::vector<int> all;
  for (size_t i = 0; i < n; ++i) all.insert(all.end(), keys.begin(), keys.end());
  return all;
}

struct ScrollCase {
  const char* what;
  int width;
  std::string prompt;
  std::vector<int> keys;  // before Enter
  std::string line;
  std::string row;  // the row the line is on, without its trailing spaces
  size_t column;    // the console cursor's column
};

const std::string kLong = " Filename(s) of file to be printed : ";  // 37 columns

// A row keeps its last column free, so the line shows in width - 1 -
// prompt columns: 17 at 20 columns after "> ", 42 at 80 after kLong.
const ScrollCase kScrolls[] = {
    {"fills the row exactly", 20, "> ", typed_letters(17), letters(17), "> " + letters(17), 19},
    {"scrolls at the right edge", 20, "> ", typed_letters(20), letters(20),
     "> " + letters(20).substr(3), 19},
    {"a 62-character answer at 80 columns", 80, kLong, typed_letters(62), letters(62),
     kLong + letters(62).substr(20), 79},
    {"Home across a scrolled line", 20, "> ", typed_letters(30) + std::vector<int>{HOME},
     letters(30), "> " + letters(17), 2},
    {"End after Home", 20, "> ", typed_letters(30) + std::vector<int>{HOME, END}, letters(30),
     "> " + letters(30).substr(13), 19},
    {"typing at the start of a scrolled line", 20, "> ",
     typed_letters(30) + std::vector<int>{HOME, 'X'}, "X" + letters(30), "> X" + letters(16), 3},
    {"Left up to the left edge does not scroll", 20, "> ",
     typed_letters(20) + times(17, {LEFT}), letters(20), "> " + letters(20).substr(3), 2},
    {"Left past the left edge scrolls by one", 20, "> ", typed_letters(20) + times(18, {LEFT}),
     letters(20), "> " + letters(20).substr(2, 17), 2},
    {"Right keeps the character under the cursor in view", 20, "> ",
     typed_letters(30) + std::vector<int>{HOME} + times(17, {RIGHT}), letters(30),
     "> " + letters(30).substr(1, 17), 18},
    {"Backspace keeps the row full", 80, kLong, typed_letters(45) + std::vector<int>{kKeyBackspace},
     letters(44), kLong + letters(44).substr(2), 79},
    {"back to the plain line once it fits", 80, kLong,
     typed_letters(45) + std::vector<int>{kKeyBackspace, kKeyBackspace, kKeyBackspace}, letters(42), kLong + letters(42), 79},
    {"Del in a scrolled line", 20, "> ", typed_letters(30) + std::vector<int>{HOME, DEL, DEL},
     letters(30).substr(2), "> " + letters(30).substr(2, 17), 2},
    {"Esc blanks a scrolled line", 20, "> ", typed_letters(30) + std::vector<int>{kKeyEsc}, "", ">", 2},
    {"F5 clears a scrolled line", 80, kLong, typed_letters(62) + std::vector<int>{F5} + typed("ok"),
     "ok", kLong + "ok", 39},
    {"a prompt that leaves too little room puts the line below it", 20,
     "Destination : ", typed_letters(25), letters(25), letters(25).substr(6), 19},
    {"a narrower window is taken at the next key", 80, "> ",
     typed_letters(30) + std::vector<int>{RESIZE(20), LEFT}, letters(30),
     "> " + letters(30).substr(13), 18},
    {"a wider window shows the whole line again", 20, "> ",
     typed_letters(30) + std::vector<int>{RESIZE(80), LEFT}, letters(30), "> " + letters(30), 31},
    {"redrawn after a stop", 20, "> ",
     typed_letters(30) + std::vector<int>{LEFT, kKeyRedraw}, letters(30),
     "> " + letters(30).substr(13), 18},
};

TEST(LineEditor, ScrollsSidewaysWithinTheRow) {
  for (const ScrollCase& c : kScrolls) {
    Shown s = show(c.keys + std::vector<int>{kKeyEnter}, c.width, c.prompt);
    EXPECT_EQ(s.edit.line, c.line) << c.what;
    EXPECT_EQ(s.screen.fault, "") << c.what;
    EXPECT_EQ(s.screen.text(s.screen.row), c.row) << c.what;
    EXPECT_EQ(s.screen.column, c.column) << c.what;
    EXPECT_FALSE(s.screen.wrap_pending) << c.what;
  }
}

// The echo of a scrolling key rewrites only what changes.
TEST(LineEditor, ScrollingEchoes) {
  Edit e = edit(typed_letters(18) + std::vector<int>{LEFT, kKeyEnter}, 20, "> ");
  EXPECT_EQ(e.echo, letters(17) + with_esc("^[17D") + letters(18).substr(1) + with_esc("^[1D"));
  // Home from the right edge repaints the row from its start and comes back.
  Edit typing = edit(typed_letters(20) + std::vector<int>{kKeyEnter}, 20, "> ");
  e = edit(typed_letters(20) + std::vector<int>{HOME, kKeyEnter}, 20, "> ");
  EXPECT_EQ(e.echo.substr(typing.echo.size()), with_esc("^[17D") + letters(17) + with_esc("^[17D"));
  // Redrawn: the prompt and the line from the start of the row.
  e = edit(typed("abc") + std::vector<int>{LEFT, kKeyRedraw, kKeyEnter}, 0, "> ");
  EXPECT_EQ(e.echo, with_esc("abc^[D\r> abc^[1D"));
  // A line on a row of its own begins on the row below the prompt.
  e = edit(typed("ab") + std::vector<int>{kKeyEnter}, 20, "Destination : ");
  EXPECT_EQ(e.echo, "\r\nab");
}

// After a stop the shell has written on the screen: the prompt and the line
// appear again on the row where the cursor now is.
TEST(LineEditor, RedrawAfterAStop) {
  std::vector<int> keys = typed_letters(30) + std::vector<int>{HOME, RIGHT};
  Edit before = edit(keys + std::vector<int>{kKeyEnter}, 20, "> ");
  Edit after = edit(keys + std::vector<int>{kKeyRedraw, kKeyEnter}, 20, "> ");
  ASSERT_EQ(after.echo.substr(0, before.echo.size()), before.echo);
  ScreenModel screen;
  screen.width = 20;
  screen.play("> " + before.echo + "^Z\r\n[1]+ Stopped\r\n$ fg\r\nvarendil\r\n");
  screen.play(after.echo.substr(before.echo.size()));
  EXPECT_EQ(screen.fault, "");
  EXPECT_EQ(screen.text(screen.row), "> " + letters(17));
  EXPECT_EQ(screen.column, 3u);
  EXPECT_EQ(screen.text(screen.row - 1), "varendil");
}

}  // namespace
}  // namespace varendil
