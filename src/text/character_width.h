// SPDX-License-Identifier: MIT
// How many columns a character takes: on the terminal (the line editor
// shows only characters of one column) and on a printed line. Decided here
// from the Unicode data, not from the locale.
#pragma once

namespace varendil {

/// Whether `c` (a code point) is a printable character that takes exactly
/// one column: printable ASCII, and beyond it letters, digits, symbols and
/// punctuation that are neither wide nor combining. Never fails.
bool takes_one_column(char32_t c);

/// The columns `c` takes on a printed line: 2 for the East Asian Wide and
/// Fullwidth characters (UAX #11), 0 for the combining and enclosing marks
/// and the format characters (joiners, the zero width space), 1 for every
/// other one. Never fails.
int column_width(char32_t c);

/// Whether `c` is a mark drawn over the character before it (a combining
/// or enclosing mark, a conjoining Hangul vowel or final). Never fails.
bool is_mark(char32_t c);

}  // namespace varendil
