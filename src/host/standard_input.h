// SPDX-License-Identifier: MIT
// Standard input read twice: once ahead for the glyphs it needs, once for
// the pages.
#pragma once

#include <cstdint>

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

/// How long, in all, the copy of a pipe may wait for more text before it
/// takes the producer for a slow one and stops, in milliseconds: `cat
/// file |` pauses between its writes too, but briefly.
constexpr int kProducerPausesMs = 100;

/// Readies standard input to be read twice: a regular file as it is; else
/// the text it holds, up to its end or to the read that would wait once
/// the pauses have taken kProducerPausesMs (a slow producer), is copied
/// into a temporary file that no name leads to (so that it is gone however
/// the run ends) and that file is made standard input; what was not copied
/// stays behind, as standard_input_rest.
SecondReading ready_standard_input_for_second_reading();

/// The rest of standard input that ready_standard_input_for_second_reading
/// did not copy (the descriptor, on Windows the handle, of the pipe it is
/// still in), which the text goes on with after the copy; -1 when the copy
/// holds it all. Never fails.
intptr_t standard_input_rest();

/// Brings standard input back to where ready_standard_input_for_second_reading
/// found it. Never fails.
void rewind_standard_input();

}  // namespace varendil
