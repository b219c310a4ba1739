// SPDX-License-Identifier: MIT
// Standard input read twice: once ahead for the glyphs it needs, once for
// the pages.
#pragma once

namespace varendil {

/// What readying standard input for a second reading did.
enum class SecondReading {
  /// It can be read again from where it is now: rewind_standard_input
  /// brings it back there.
  ready,
  /// It could not be kept; nothing of it was read (errno says why).
  not_kept,
  /// Reading or keeping it failed after a part of it was read: that part
  /// is lost (errno says why).
  lost,
};

/// Readies standard input to be read twice: a regular file as it is; else
/// its text, to its end, is copied into a temporary file that no name leads
/// to (so that it is gone however the run ends) and that file is made
/// standard input. Waits for the text of a pipe or a terminal.
SecondReading ready_standard_input_for_second_reading();

/// Brings standard input back to where ready_standard_input_for_second_reading
/// found it. Never fails.
void rewind_standard_input();

}  // namespace varendil
