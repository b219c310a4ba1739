// SPDX-License-Identifier: MIT
// Reading an input as the tests look at it: in pieces that each end at an
// LF, or after kPieceLimit bytes of a longer line.
#pragma once

#include <cstring>

#include "text/text_input.h"

namespace varendil::testing {

/// Points `*piece` at the next piece of text: the bytes through the next LF,
/// at most kPieceLimit of them; the last piece may end without LF. Returns
/// its length, 0 once the text has ended. The piece stays valid until the
/// next call.
inline size_t read_piece(TextInput& in, const char** piece) {
  const size_t available = text_window(in, piece);
  const size_t window = available < kPieceLimit ? available : kPieceLimit;
  const char* lf = static_cast<const char*>(memchr(*piece, '\n', window));
  const size_t length = lf ? static_cast<size_t>(lf - *piece + 1) : window;
  consume_text(in, length);
  return length;
}

}  // namespace varendil::testing
