// The PostScript text of every fragment the stream is made of: the prologue
// of each file, the set-up that opens each page, a text line, a page end,
// and the escapes inside a line's string. Every byte of PostScript that the
// program writes is spelled here and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/output_stream.h"
#include "postscript/layout.h"

namespace varendil {

// The fixed fragments, each in the form it takes on the destination (CR LF
// line ends), so that writing one is a plain copy.

/// What opens a text line: the start of its string.
constexpr std::string_view kLineStart = "(";
/// What closes a text line: the end of its string and the newline procedure.
constexpr std::string_view kLineEnd = ")newline \r\n";
/// The page end.
constexpr std::string_view kPageEnd = "showpage \r\n\r\n";
/// A left parenthesis inside a line's string: its octal escape.
constexpr std::string_view kEscapedOpen = "\\050";
/// A right parenthesis inside a line's string: its octal escape.
constexpr std::string_view kEscapedClose = "\\051";
/// A backslash inside a line's string: doubled.
constexpr std::string_view kEscapedBackslash = "\\\\";

/// The fragments that are the same for every file and page of a run,
/// formatted once from its Layout, in the stream's form.
struct PageFragments {
  std::string prologue;
  std::string page_setup;
  std::string page_end;
};

/// Formats the prologue and the page set-up for `layout`. Cannot fail.
PageFragments format_fragments(const Layout& layout);

/// Writes the prologue: %!PS, the cm and newline procedures, PH and PW.
void write_prologue(OutputStream& out, const PageFragments& fragments);

/// Writes the page set-up: CS, LS, the landscape turn, the first baseline
/// and the font.
void write_page_setup(OutputStream& out, const PageFragments& fragments);

/// Writes kLineStart + text + kLineEnd; `text` is already escaped and holds
/// no LF.
void write_text_line(OutputStream& out, const char* text, size_t length);

/// Writes the page end, kPageEnd.
void write_page_end(OutputStream& out, const PageFragments& fragments);

}  // namespace varendil
