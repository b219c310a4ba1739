// SPDX-License-Identifier: MIT
// Which characters the line editor can show: those a terminal draws in one
// column. Decided here from the Unicode data, not from the locale.
#pragma once

namespace varendil {

/// Whether `c` (a code point) is a printable character that takes exactly
/// one column: printable ASCII, and beyond it letters, digits, symbols and
/// punctuation that are neither wide nor combining. Never fails.
bool takes_one_column(char32_t c);

}  // namespace varendil
