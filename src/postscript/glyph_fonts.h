// SPDX-License-Identifier: MIT
// The PostScript of glyphs from font files: the job's glyph fonts (Type 3
// fonts of at most 256 glyphs, each glyph named uniXXXX or uXXXXX after its
// character, so that text extraction gives the character back), written
// once in the prolog, and the runs of glyphs inside a text line.
#pragma once

#include <string>

#include "fonts/glyph_set.h"
#include "io/output_stream.h"
#include "pages/page_format.h"

namespace varendil {

/// How runs of glyphs are written inside a text line, for the glyphs of
/// `set`: ")show(" ends the Courier string and opens the run's, ")gN("
/// shows the run in glyph font N and opens the next Courier string; a
/// glyph code as a string holds it (control bytes, parentheses and the
/// backslash as octal escapes). Cannot fail.
GlyphRuns postscript_glyph_runs(const GlyphSet& set);

/// Writes onto `out` the prolog text of the job's glyph fonts, in the
/// stream's form: every glyph of `set` in a Type 3 font of at most 256
/// codes, each font scaled to `font_size` as G0, G1, ..., and the
/// procedures g0, g1, ... that show a string in one of them and go back
/// to Courier. Nothing when the set holds no glyph, so that such a job's
/// stream is as it was without fonts. A failure is the stream's.
void write_glyph_fonts(OutputStream& out, const GlyphSet& set, float font_size);

}  // namespace varendil
