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

}  // namespace varendil
