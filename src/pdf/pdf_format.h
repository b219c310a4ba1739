// SPDX-License-Identifier: MIT
// PDF as the paginator's output format: each page a content stream of
// text operators, gathered in the document's sink and deflated as it
// grows; the document's objects around them.
#pragma once

#include "pages/page_format.h"
#include "pdf/document.h"

namespace varendil {

/// What a line of text is framed by in a content stream: the string's
/// start, and its end with the operator that moves to the next line and
/// shows it.
constexpr std::string_view kPdfLineStart = "(";
constexpr std::string_view kPdfLineEnd = ")'\n";

/// The framing of a document with glyph runs: the move to the next line
/// (T*) before the string, the show (Tj) after it, so that a line's text
/// can be split into strings in other fonts.
constexpr std::string_view kPdfGlyphLineStart = "T*(";
constexpr std::string_view kPdfGlyphLineEnd = ")Tj\n";

/// What a literal string holds for each byte that stays in it as a byte: a
/// parenthesis or a backslash escaped by a backslash (the parentheses as
/// their octal escapes), a control byte as its octal escape (a bare CR in
/// a string would be read as LF), any other byte itself.
extern const LineEscapes kPdfLineEscapes;

/// The PDF format for the paginator over `doc`, which prepare_pdf has made
/// for the run's layout and which must outlive it: the pages go into the
/// document's sink, the document's beginning before the first file, an
/// outline entry per file, its end after the last.
PageFormat pdf_format(PdfDocument& doc);

/// Makes `format`, which pdf_format made over `doc`, print the glyphs of
/// `set` (not empty) from the document's glyph fonts: its lines framed by
/// kPdfGlyphLineStart and kPdfGlyphLineEnd, its runs as `runs` says. `set`
/// and `runs` must outlive the format. Before the first file. Cannot fail.
void use_pdf_glyphs(PageFormat& format, PdfDocument& doc, const GlyphSet& set, GlyphRuns& runs);

}  // namespace varendil
