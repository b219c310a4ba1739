// SPDX-License-Identifier: MIT
// The PostScript text of every fragment the stream is made of: the header
// and the document set-up, the prologue of each file, the page comment and
// set-up that open each page, a text line, a page end, the escapes inside a
// line's string and the trailer. Every byte of PostScript that the program
// writes is spelled here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "io/output_stream.h"
#include "pages/layout.h"
#include "pages/page_format.h"

namespace varendil {

// The fixed fragments, each in the form it takes on the destination (its
// line ends as stream_text makes them), so that writing one is a plain copy.

/// What opens a text line: the start of its string.
constexpr std::string_view kLineStart = "(";
inline constexpr auto kLineEndText = stream_text(")newline \n");
/// What closes a text line: the end of its string and the newline procedure.
constexpr std::string_view kLineEnd = kLineEndText.view();
inline constexpr auto kPageEndText = stream_text("showpage \n\n");
/// The page end.
constexpr std::string_view kPageEnd = kPageEndText.view();
/// A left parenthesis inside a line's string: its octal escape.
constexpr std::string_view kEscapedOpen = "\\050";
/// A right parenthesis inside a line's string: its octal escape.
constexpr std::string_view kEscapedClose = "\\051";
/// A backslash inside a line's string: doubled.
constexpr std::string_view kEscapedBackslash = "\\\\";

/// A control byte inside a line's string: a backslash and its three octal
/// digits (ESC is "\033"), so that no control byte reaches the printer's
/// channel raw.
constexpr std::array<char, 4> octal_escape(unsigned char c) {
  return {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
          static_cast<char>('0' + (c & 7))};
}

/// Whether a line's string holds `c` as its octal escape: the control bytes
/// 1 to 31 other than TAB, LF and FF, and DEL.
constexpr bool is_escaped_control(unsigned char c) {
  return (c >= 1 && c < 32 && c != '\t' && c != '\n' && c != '\f') || c == 127;
}

/// What opens a page comment, "%%Page: N N" (N from 1 over the stream).
constexpr std::string_view kPageCommentStart = "%%Page: ";
/// The most bytes a page comment takes.
constexpr size_t kPageCommentLimit = 64;

/// Puts the page comment of page `number` at `to` and returns its end. The
/// number is formatted here, without stdio.
inline char* put_page_comment(char* to, int64_t number) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  memcpy(to, kPageCommentStart.data(), kPageCommentStart.size());
  to += kPageCommentStart.size();
  for (size_t i = n; i > 0; --i) *to++ = digits[i - 1];
  *to++ = ' ';
  for (size_t i = n; i > 0; --i) *to++ = digits[i - 1];
  memcpy(to, kStreamLineEnd.data(), kStreamLineEnd.size());
  return to + kStreamLineEnd.size();
}

/// What opens the trailer, "%%Trailer", "%%Pages: N" and "%%EOF", before
/// its page count.
inline constexpr auto kTrailerStartText = stream_text("%%Trailer\n%%Pages: ");
constexpr std::string_view kTrailerStart = kTrailerStartText.view();

/// What a line's string holds for each byte that stays in it as a byte: a
/// parenthesis or a backslash its escape, a control byte its octal escape,
/// any other byte itself.
extern const LineEscapes kLineEscapes;

/// The fragments that are the same for every file and page of a run,
/// formatted once from its Layout, in the stream's form.
struct PageFragments {
  /// The structure comments that begin the stream, through %%BeginProlog.
  std::string header;
  /// The cm and newline procedures, PH and PW, and an empty line.
  std::string prologue;
  /// %%EndProlog and the document set-up that asks for the layout's sheet.
  std::string document_setup;
  std::string page_setup;
  std::string page_end;
  /// The job's glyphs, written as glyph fonts after the header (the
  /// thousands of a CJK job make megabytes: never held as one text); null
  /// for a job without them.
  const GlyphSet* glyphs = nullptr;
  /// The size the glyph fonts are scaled to: Courier's.
  float glyph_size = 0;
};

/// Formats the prologue and the page set-up for `layout`. Cannot fail.
PageFragments format_fragments(const Layout& layout);

/// Writes the beginning of a file's PostScript: for the run's first file
/// the header, the prologue and the document set-up (and notes in `state`
/// that the header is out), for a later one its prologue.
void write_prologue(OutputStream& out, const PageFragments& fragments, StreamState& state);

/// Puts the page comment of page `number` and the page set-up (CS, LS, the
/// landscape turn, the first baseline and the font) at `to`, and returns
/// the end: at most kPageCommentLimit + the set-up's size.
char* put_page_start(const PageFragments& fragments, char* to, int64_t number);

/// The trailer of a stream of `pages` pages, in the stream's form:
/// "%%Trailer", "%%Pages: N", "%%EOF". Cannot fail.
std::string trailer_text(int64_t pages);

/// Writes the trailer with the page count of `state`, when its header was
/// written; nothing otherwise.
void write_trailer(OutputStream& out, const StreamState& state);

/// The PostScript that re-encodes Courier under its own name, so that every
/// set-up's "/Courier findfont" finds it: codes 0 to 127 as the standard
/// encoding, 128 to 159 the Windows-1252 characters (the five codes it
/// leaves unassigned unnamed), 160 to 255 the Latin-1 characters. LF line
/// ends (the text before stream_form); it goes right after %%BeginProlog.
/// Cannot fail.
std::string format_courier_encoding();

/// The PostScript format for the paginator: kLineStart and kLineEnd around
/// each line, kLineEscapes, the page comment and set-up before each page's
/// first line and the page end after its last, the prologue before each
/// file, the trailer at the end; written straight onto the destination.
/// `fragments` must outlive it.
PageFormat postscript_format(const PageFragments& fragments);

}  // namespace varendil
