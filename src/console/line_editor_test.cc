#include "console/line_editor.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varendil {
namespace {

// Key codes as the keyboard gives them: extended keys come as the prefix
// and the scan code.
constexpr int kPrefix = 224;
#define LEFT kPrefix, 75
#define RIGHT kPrefix, 77
#define HOME kPrefix, 71
#define END kPrefix, 79
#define DEL kPrefix, 83
#define F5 0, 63
constexpr int kEnter = 13, kBack = 8, kEsc = 27;

struct Keys {
  std::vector<int> codes;
  size_t at = 0;
};

int next_key(void* context) {
  auto& keys = *static_cast<Keys*>(context);
  return keys.at < keys.codes.size() ? keys.codes[keys.at++] : -1;
}

struct Edit {
  std::string line;
  int result;
  std::string echo;
};

Edit edit(std::vector<int> codes) {
  Keys keys{std::move(codes)};
  // A temporary file holds the echo: every host has one.
  FILE* echo = tmpfile();
  Edit e;
  e.line = "left over";
  e.result = edit_line(e.line, KeySource{next_key, &keys}, echo);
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
    {"Enter first", {kEnter}, "", 0, ""},
    {"the tail counts", typed("abc") + std::vector<int>{LEFT, LEFT, kEnter}, "abc", 0,
     "abc^[D^[D"},
    {"insert in the middle", typed("abc") + std::vector<int>{LEFT, LEFT} + typed("x") + std::vector<int>{kEnter},
     "axbc", 0, "abc^[D^[Dxbc^[2D"},
    {"Backspace in the middle", typed("abcd") + std::vector<int>{LEFT, LEFT, kBack, kEnter}, "acd", 0,
     "abcd^[D^[D^[Dcd ^[3D"},
    {"Backspace at the end", typed("ab") + std::vector<int>{kBack, kEnter}, "a", 0, "ab^[D ^[1D"},
    {"Del in the middle", typed("abcd") + std::vector<int>{LEFT, LEFT, DEL, kEnter}, "abd", 0,
     "abcd^[D^[Dd ^[2D"},
    {"Del of the last character", typed("ab") + std::vector<int>{LEFT, DEL, kEnter}, "a", 0,
     "ab^[D ^[1D"},
    {"Home then typing", typed("abc") + std::vector<int>{HOME} + typed("x") + std::vector<int>{HOME, kEnter},
     "xabc", 0, "abc^[3Dxabc^[3D^[1D"},
    {"Right and End", typed("abc") + std::vector<int>{HOME, RIGHT, END, kEnter}, "abc", 0,
     "abc^[3D^[C^[2C"},
    {"Esc after Left", typed("ab") + std::vector<int>{LEFT, kEsc}, "", 1,
     "ab^[D^[1C^[D ^[D^[D ^[D"},
    {"F5 clears and goes on", typed("abc") + std::vector<int>{F5} + typed("xy") + std::vector<int>{kEnter},
     "xy", 0, "abc^[D ^[D^[D ^[D^[D ^[Dxy"},
    {"nothing to act on", std::vector<int>{kBack, LEFT, HOME, DEL, RIGHT, END} + typed("a") +
     std::vector<int>{DEL, RIGHT, END, HOME, kBack, LEFT, kEnter},
     "a", 0, "a^[1D"},
    {"keys with no row", std::vector<int>{kPrefix, 72, kPrefix, 80, kPrefix, 82, 0, 59, 0, 68, 9, 127,
                                          128, 255, 1, 31, kPrefix, 13, kPrefix, 8, kPrefix, 27,
                                          256, kEnter},
     "", 0, ""},
    {"a failing keyboard cancels", typed("ab"), "", 1, "ab^[D ^[D^[D ^[D"},
};

TEST(LineEditor, KeySequences) {
  for (const Case& c : kCases) {
    Edit e = edit(c.keys);
    EXPECT_EQ(e.line, c.line) << c.what;
    EXPECT_EQ(e.result, c.result) << c.what;
    EXPECT_EQ(e.echo, with_esc(c.echo)) << c.what;
  }
}

TEST(LineEditor, HoldsAtMost79Characters) {
  std::string full(79, 'x');
  Edit e = edit(typed(full) + typed("yz") + std::vector<int>{HOME, kEnter});
  EXPECT_EQ(e.line, full);
  EXPECT_EQ(e.echo, full + with_esc("^[79D"));
  // Room made by a deletion can be typed into again.
  e = edit(typed(full) + std::vector<int>{kBack} + typed("yz") + std::vector<int>{kEnter});
  EXPECT_EQ(e.line, std::string(78, 'x') + "y");
}

}  // namespace
}  // namespace varendil
