// SPDX-License-Identifier: MIT
// The line editor: one answer typed on the console, with insertion,
// deletion and cursor keys, echoed with ANSI cursor movements.
#pragma once

#include <cstdio>
#include <string>

namespace varendil {

/// The most characters a typed line holds.
constexpr size_t kLongestTypedLine = 79;

/// A prompt that leaves fewer columns than this puts the line on a row of
/// its own below it.
constexpr size_t kLeastRoom = 8;

/// What the editor needs of the console. `read(context)` returns the next
/// key code (a character code; 0 or 224 and then a scan code;
/// kCharacterKeyBase + a code point; kKeyRedraw), or a negative value when
/// the keyboard fails. `row_width(context)` returns the width of the
/// console row as it is now, or 0 when it is not known.
struct KeySource {
  int (*read)(void* context);
  int (*row_width)(void* context);
  void* context;
};

/// Lets the user type one line of at most kLongestTypedLine characters,
/// starting empty at the console cursor, which stands right after `prompt`
/// (printed by the caller, one column per character) on its row. Echoes
/// every key on `echo`, flushed key by key. A line that does not fit in the
/// row scrolls sideways within it; kKeyRedraw draws the prompt and the line
/// again. Enter puts the line, in UTF-8, in `line` and returns 0; Esc, or a
/// failing keyboard, blanks the line on the screen, leaves `line` empty and
/// returns 1.
int edit_line(std::string& line, const std::string& prompt, const KeySource& keys, FILE* echo);

}  // namespace varendil
