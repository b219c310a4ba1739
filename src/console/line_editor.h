// The line editor: one answer typed on the console, with insertion,
// deletion and cursor keys, echoed with ANSI cursor movements.
#pragma once

#include <cstdio>
#include <string>

namespace varendil {

/// The most characters a typed line holds.
constexpr size_t kLongestTypedLine = 79;

/// Where the editor's keys come from: `read(context)` returns the next key
/// code (a character code, or 0 or 224 and then a scan code), or a
/// negative value when the keyboard fails.
struct KeySource {
  int (*read)(void* context);
  void* context;
};

/// Lets the user type one line, starting empty at the console cursor, and
/// echoes every key on `echo` (flushed key by key). Enter puts the line in
/// `line` and returns 0; Esc, or a failing keyboard, blanks the line on the
/// screen, leaves `line` empty and returns 1.
int edit_line(std::string& line, const KeySource& keys, FILE* echo);

}  // namespace varendil
