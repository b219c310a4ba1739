// The PostScript text of every fragment the stream is made of: the prologue
// of each file, the set-up that opens each page, a text line, a page end.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/output_stream.h"
#include "postscript/layout.h"

namespace varendil {

/// The fragments that are the same for every file and page of a run,
/// formatted once from its Layout, each in the form it takes on the
/// destination (CR LF line ends), so that writing one is a plain copy.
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

/// Writes "(" + text + ")newline \n"; `text` is already escaped and holds
/// no LF.
void write_text_line(OutputStream& out, const char* text, size_t length);

/// Writes the page end, "showpage \n\n".
void write_page_end(OutputStream& out, const PageFragments& fragments);

/// The bytes a text line adds around its text.
constexpr size_t kTextLineFrame = 12;

/// Starts a text line in the stream's own buffer, with room for `length`
/// bytes of escaped text (at most kOutputReserveLimit - kTextLineFrame);
/// returns where the text goes. The line is part of the stream only once
/// `end_text_line` is called with the end of its text.
inline char* begin_text_line(OutputStream& out, size_t length) {
  char* line = reserve_output(out, length + kTextLineFrame);
  *line = '(';
  return line + 1;
}

/// Ends the text line whose text ends at `text_end`. The tail goes into the
/// buffer in the stream's own form, CR LF: the text holds no LF, so the
/// whole line needs no line-end scan.
inline void end_text_line(OutputStream& out, char* text_end) {
  static constexpr char kTail[] = ")newline \r\n";
  static_assert(sizeof kTail - 1 + 1 == kTextLineFrame);
  memcpy(text_end, kTail, sizeof kTail - 1);
  commit_output(out, text_end + sizeof kTail - 1);
}

/// The PostScript that re-encodes Courier under its own name, so that every
/// set-up's "/Courier findfont" finds it: codes 0 to 127 as the standard
/// encoding, 128 to 159 the Windows-1252 characters (the five codes it
/// leaves unassigned unnamed), 160 to 255 the Latin-1 characters. LF line
/// ends (the text before stream_form); it goes right after %%BeginProlog.
/// Cannot fail.
std::string format_courier_encoding();

}  // namespace varendil
