// SPDX-License-Identifier: MIT
// The PostScript of glyphs from font files: the job's glyph fonts (Type 3
// fonts of at most 256 glyphs, each glyph named uniXXXX or uXXXXX after its
// character, so that text extraction gives the character back), written
// once in the prolog, and the runs of glyphs inside a text line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fonts/glyph_set.h"
#include "pages/layout.h"

namespace varendil {

/// What ends a line's Courier string where a run of glyphs begins: the
/// text so far is shown, and the run's string opens.
constexpr std::string_view kGlyphRunStart = ")show(";

/// The most bytes put_glyph_run_end puts.
constexpr size_t kGlyphRunEndLimit = 16;

/// Puts what ends a run of glyphs of glyph font `font` at `to` and returns
/// its end: ")gN(", which shows the run in that font and opens the next
/// Courier string.
inline char* put_glyph_run_end(char* to, size_t font) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + font % 10);
    font /= 10;
  } while (font > 0);
  *to++ = ')';
  *to++ = 'g';
  while (n > 0) *to++ = digits[--n];
  *to++ = '(';
  return to;
}

/// How a glyph code is written inside a run's string: the bytes that a
/// string holds as they are, and a backslash and three octal digits for
/// the control bytes, the parentheses and the backslash. Puts it at `to`
/// and returns its end (at most 4 bytes).
inline char* put_glyph_code(char* to, unsigned char code) {
  if (code < 32 || code == 127 || code == '(' || code == ')' || code == '\\') {
    *to++ = '\\';
    *to++ = static_cast<char>('0' + (code >> 6));
    *to++ = static_cast<char>('0' + ((code >> 3) & 7));
    *to++ = static_cast<char>('0' + (code & 7));
  } else {
    *to++ = static_cast<char>(code);
  }
  return to;
}

/// The prolog text of the job's glyph fonts, in the stream's form: every
/// glyph of `set` in a Type 3 font of at most 256 codes, each font scaled
/// to the layout's font size as G0, G1, ..., and the procedures g0, g1, ...
/// that show a string in one of them and go back to Courier. Empty when the
/// set holds no glyph, so that such a job's stream is as it was without
/// fonts. Cannot fail.
std::string format_glyph_fonts(const GlyphSet& set, const Layout& layout);

}  // namespace varendil
