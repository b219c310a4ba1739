// SPDX-License-Identifier: MIT
// The seam between the paginator and an output format. The paginator knows
// lines, columns and pages; a format knows what they are written as. The
// bulk pass reads the format's line framing and escapes as data, so that
// the loop stays a copy; everything else is a call, once per page that
// ends, once per file and once per document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/output_stream.h"

namespace varendil {

/// What the whole run's document has so far, held by the driver for the
/// run: whether its beginning is out, and how many pages began.
struct StreamState {
  bool header_written = false;
  int64_t pages = 0;
};

/// What a byte that stays in a line's text becomes there: at most 4 bytes,
/// padded, so that one store puts any of them.
struct alignas(8) LineEscape {
  char bytes[4];
  uint8_t length;
};

/// The escape of every byte 0-255. The paginator asks it for the printable
/// ASCII bytes the format escapes (kMostEscapedPrintables at most), the
/// control bytes 1-31 other than TAB, LF and FF, and DEL; the zero byte,
/// TAB, LF, FF and the bytes of 128 and more shape the text and never get
/// here as they are.
struct LineEscapes {
  LineEscape of[256];
};

/// The most printable ASCII bytes a format may escape inside a line.
constexpr size_t kMostEscapedPrintables = 3;

struct PageFormat;
struct GlyphSet;

/// How a format writes glyphs from fonts inside a line: runs of glyph codes
/// in the job's glyph fonts, between the line's text.
struct GlyphRuns {
  /// The job's glyphs, known before the first page.
  const GlyphSet* set = nullptr;
  /// For each glyph font, what ends the line's text where a run in it
  /// begins, and opens the run (a format whose operators follow their
  /// string names the font here): at most 16 bytes each.
  std::vector<std::string> run_start;
  /// For each glyph font, what ends a run in it and opens the line's text
  /// again: at most 16 bytes each.
  std::vector<std::string> run_end;
  /// How each glyph code (1 to 255) is written inside a run.
  const LineEscapes* codes = nullptr;
};

/// Puts what opens page `number` (1, 2, ... over the document) at `at`, at
/// most `PageFormat::page_start_limit` bytes, and returns the end of it.
/// No side effect: the paginator takes it back when the page prints nothing.
using PutPageStart = char* (*)(const PageFormat& format, char* at, int64_t number);
/// Called once a page's end is committed to the sink: a format that gathers
/// each page apart (e.g. to compress it) finishes it here.
using PageEnded = void (*)(const PageFormat& format, OutputStream& sink);
/// Writes what a file begins with onto the destination: for the run's
/// first file (`state.header_written` false, and then set) the document's
/// beginning too. `path` names the file as the run shows it.
using BeginFile = void (*)(const PageFormat& format, const char* path, OutputStream& destination,
                           StreamState& state);
/// Writes the document's end onto the destination, when its beginning was
/// written; nothing otherwise.
using EndDocument = void (*)(const PageFormat& format, OutputStream& destination,
                             const StreamState& state);

/// An output format: plain data and calls, made once per run by the
/// format's folder (postscript_format in postscript/fragments.h).
struct PageFormat {
  // Data the bulk pass reads.
  /// What opens and closes each printed line, in the sink's form: at most
  /// 16 bytes each.
  std::string_view line_start;
  std::string_view line_end;
  /// What ends each page, in the sink's form.
  std::string_view page_end;
  /// What each byte becomes inside a line.
  const LineEscapes* escapes = nullptr;
  /// The most bytes put_page_start writes.
  size_t page_start_limit = 0;

  // Calls.
  PutPageStart put_page_start = nullptr;
  /// Null when nothing is to be done at a page's end.
  PageEnded page_ended = nullptr;
  BeginFile begin_file = nullptr;
  EndDocument end_document = nullptr;

  /// Where the lines and pages are written: null for the destination
  /// itself; else a stream of the format's own whose drain carries them on.
  OutputStream* sink = nullptr;
  /// The format's own data for its calls.
  const void* context = nullptr;
  /// Glyphs from fonts for the characters Courier lacks; null when the job
  /// has none, and they print as their ASCII stand-ins ('?', -|+).
  const GlyphRuns* glyphs = nullptr;
};

/// Whether the byte `c` of printable ASCII (32 to 126) is escaped by `format`.
inline bool escapes_printable(const PageFormat& format, unsigned char c) {
  const LineEscape& e = format.escapes->of[c];
  return e.length != 1 || static_cast<unsigned char>(e.bytes[0]) != c;
}

}  // namespace varendil
