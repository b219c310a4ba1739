// SPDX-License-Identifier: MIT
// The job's glyphs from font files in the PDF: Type 3 fonts of at most 256
// codes, each glyph a small content stream that fills its outline (the
// outlines the PostScript stream draws, in Courier's cell), each font with
// a /ToUnicode map, so that text extraction and copying give the
// characters back; and the runs of their codes inside a text line.
#pragma once

#include <cstddef>
#include <string>

#include "fonts/glyph_set.h"
#include "pages/page_format.h"
#include "pdf/document.h"

namespace varendil {

/// The resource name the pages give glyph font `font` (from 0): /G0, /G1, ...
std::string pdf_glyph_font_name(size_t font);

/// How runs of glyphs are written inside a line of a page whose fonts are
/// set at size 1 (prepare_pdf_glyphs): ")Tj/Gn 1 Tf(" shows the line's
/// text so far and opens a run in glyph font n, ")Tj/F1 1 Tf(" shows the
/// run and goes back to Courier; a code stands in the string as itself
/// (the glyph codes need no escape). Cannot fail.
GlyphRuns pdf_glyph_runs(const GlyphSet& set);

/// Writes the glyph fonts of `set` onto the document as its next objects:
/// the glyphs' streams (deflated where that makes them smaller), each
/// font's /ToUnicode map and the font. Returns the pages' resource entries
/// for them ("/G0 12 0 R ..."). Throws std::bad_alloc when zlib finds no
/// memory.
std::string write_pdf_glyph_fonts(PdfDocument& doc, const GlyphSet& set);

}  // namespace varendil
