// SPDX-License-Identifier: MIT
#include "pages/paginator.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fonts/glyph_set.h"
#include "host/text_file.h"
#include "pages/parts.h"
#include "text/characters.h"
#include "text/utf8.h"

// The scan for the next special byte looks at 32 bytes at a time where the
// processor has SSE2, unless the build asks for the portable scan only
// (-DVARENDIL_SCALAR=ON).
#if defined(__SSE2__) && !defined(VARENDIL_SCALAR)
#define VARENDIL_SSE2_SCAN 1
#include <emmintrin.h>
#endif

#define VARENDIL_INLINE inline __attribute__((always_inline))

namespace varendil {

namespace {

// A byte is special when it cannot go into a line as it is, or when it
// shapes the text: every control byte (the zero byte, TAB, LF and FF among
// them), DEL, every byte of 128 or more, and the printable bytes that the
// format escapes. Between two special bytes the text is copied as it
// stands.
struct Scan {
#if defined(VARENDIL_SSE2_SCAN)
  // The bytes compared one by one: the format's escaped printables and
  // DEL, which fills the slots they leave.
  __m128i others[kMostEscapedPrintables + 1];
#else
  bool special[256];
#endif
};

Scan scan_for(const PageFormat& format) {
  Scan scan{};
#if defined(VARENDIL_SSE2_SCAN)
  size_t n = 0;
  for (int c = 32; c < 127; ++c) {
    if (escapes_printable(format, static_cast<unsigned char>(c)) && n < kMostEscapedPrintables) {
      scan.others[n++] = _mm_set1_epi8(static_cast<char>(c));
    }
  }
  while (n <= kMostEscapedPrintables) scan.others[n++] = _mm_set1_epi8(127);
#else
  for (int c = 0; c < 256; ++c) {
    scan.special[c] = c < 32 || c >= 127 || escapes_printable(format, static_cast<unsigned char>(c));
  }
#endif
  return scan;
}

// Returns the first special byte in [p, end), or `end` when there is none.
// The SSE2 scan reads up to 31 bytes past `end` (the input window has
// kTextPadding bytes to spare there).
VARENDIL_INLINE const unsigned char* next_special(const Scan scan, const unsigned char* p,
                                                  const unsigned char* end) {
#if defined(VARENDIL_SSE2_SCAN)
  // Signed, the bytes below 32 and those of 128 or more are all below 32.
  const __m128i space = _mm_set1_epi8(' ');
  auto flagged = [&](const unsigned char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_cmplt_epi8(v, space);
    const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(v, scan.others[0]), _mm_cmpeq_epi8(v, scan.others[1]));
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, scan.others[2]), _mm_cmpeq_epi8(v, scan.others[3]));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(a, b))));
  };
  static_assert(kMostEscapedPrintables + 1 == 4, "four compared bytes");
  // 32 bytes a step: most runs between two special bytes are shorter.
  for (; p < end; p += 32) {
    const unsigned mask = flagged(p) | flagged(p + 16) << 16;
    if (mask != 0) {
      const unsigned char* special = p + __builtin_ctz(mask);
      return special < end ? special : end;
    }
  }
  return end;
#else
  while (p < end && !scan.special[*p]) ++p;
  return p;
#endif
}

// Copies `n` bytes from `from` to `to`, 16 at a time and at least 64 (most
// spans are shorter, so the loop is rarely needed): it may read and write
// up to 63 bytes past them (the window and the room have them to spare).
VARENDIL_INLINE void copy_span(char* to, const unsigned char* from, size_t n) {
  for (size_t i = 0; i < 64; i += 16) memcpy(to + i, from + i, 16);
  for (size_t i = 64; i < n; i += 16) memcpy(to + i, from + i, 16);
}

// Puts `text` at `o` and returns the end of it.
VARENDIL_INLINE char* put(char* o, std::string_view text) {
  memcpy(o, text.data(), text.size());
  return o + text.size();
}

// A line's start or end as the loop puts it: one fixed-size store (the
// room has the bytes past it to spare), whatever the format's length.
constexpr size_t kMostFramingBytes = 16;
struct Framing {
  char bytes[kMostFramingBytes] = {};
  size_t size = 0;
};

Framing framing_of(std::string_view text) {
  Framing f;
  f.size = text.size() < kMostFramingBytes ? text.size() : kMostFramingBytes;
  memcpy(f.bytes, text.data(), f.size);
  return f;
}

VARENDIL_INLINE char* put(char* o, const Framing& f) {
  memcpy(o, f.bytes, kMostFramingBytes);
  return o + f.size;
}

// Whether a byte shapes the text (zero, TAB, LF, FF) or begins a character
// beyond ASCII: the escapes never take it.
constexpr bool shapes_text(unsigned char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c >= 0x80;
}

// Where escapes come thick, scanning for each of them costs more than
// taking the bytes one at a time: after an escape, this many plain bytes in
// a row hand back to the scan.
constexpr int kPlainRun = 4;

// The rules of a run, fixed for every file.
struct Rules {
  const PageFormat& format;
  const Scan scan;
  const Framing line_start;
  const Framing line_end;
  const ptrdiff_t columns;
  // When not even one line fits, a page ends after every line.
  const int64_t page_limit;
  // What the room keeps free behind a line's text: its end, a page end, a
  // page's start and the next line's start, and the copy's overrun.
  const size_t spare;
  // Whether a line's whole text (a column takes at most 4 bytes, a tab 7
  // columns more) fits the room it starts with; else the room is made anew
  // as the text fills it.
  const bool line_fits_room;
  const ptrdiff_t line_room;
  // The header of every page, or null; the lines it takes and its columns.
  const PageHeader* header;
  const int header_lines;
  const int header_columns;
  // The columns of the line-number field before a line's text, or 0.
  const int number_columns;
  // Set when the text is to end with the page being written; null: never.
  const volatile std::sig_atomic_t* const stop;
};

// Whether the text ends with the page being written: looked at once per page.
VARENDIL_INLINE bool stop_requested(const Rules& rules) { return rules.stop != nullptr && *rules.stop != 0; }

// The most columns a header spreads over: the right end of a wider line is
// beyond reading anyway, and the header's bytes stay a small part of the room.
constexpr int kHeaderMostColumns = 1000;

Rules rules_for(const Layout& layout, const PageFormat& format, const PageHeader* header,
                const volatile std::sig_atomic_t* stop) {
  const size_t whole_line = 4 * static_cast<size_t>(layout.columns) + 64;
  const bool fits = whole_line <= kOutputReserveLimit / 2;
  // The page's text lines: what the header leaves of it.
  const int64_t text_lines = layout.lines_per_page - layout.header_lines;
  const int total_columns = layout.columns + layout.number_columns;
  const int header_columns = total_columns < kHeaderMostColumns ? total_columns : kHeaderMostColumns;
  // Room for the header's lines at a page's start (4 bytes a column at
  // most), and for the number field at a line's.
  const size_t header_room =
      layout.header_lines > 0 ? 4 * static_cast<size_t>(header_columns) + 4 * kMostFramingBytes : 0;
  const size_t number_room = layout.number_columns > 0 ? 32 : 0;
  return Rules{format,
               scan_for(format),
               framing_of(format.line_start),
               framing_of(format.line_end),
               layout.columns,
               text_lines > 0 ? text_lines : 1,
               64 + 2 * kMostFramingBytes + format.page_end.size() + format.page_start_limit,
               fits,
               static_cast<ptrdiff_t>((fits ? whole_line : 4096) + header_room + number_room),
               layout.header_lines > 0 ? header : nullptr,
               layout.header_lines,
               header_columns,
               layout.number_columns,
               stop};
}

// What the block loop does with a byte that the scan flags: put bytes
// from the table (an escape; an LF's line end and the next line's start),
// put a tab's 8 spaces and keep those to the next stop, read a character
// beyond ASCII, or stop and hand the line to the full rules.
enum class BulkKind : uint8_t { put, tab, character, stop };
struct alignas(32) BulkStep {
  char bytes[16];
  // Columns that, added to the byte's own, put it past any width: 0 for a
  // byte the table puts, so that one comparison sends both a byte of
  // another kind and a line at the width off the common path.
  int32_t past;
  uint8_t length;  // 0 for a tab, which puts its spaces
  BulkKind kind;
  uint8_t line_end;  // 1 for LF, else 0
};

// The block loop's table, and the most bytes one of its blocks can write.
struct Bulk {
  BulkStep of[256];
  ptrdiff_t block_room;
  // With glyphs from fonts, whether the format writes every glyph code as
  // its own byte: the loop takes runs of glyphs only then.
  bool glyph_runs = false;
};

// The block loop's blocks: 64 bytes of text, and past the last one at
// least kBlockMargin more, so that a character's bytes (at most 4) never
// run past the window.
constexpr ptrdiff_t kBlock = 64;
constexpr ptrdiff_t kBlockMargin = 4;

// The block loop's table, from the format's escapes and framing.
void fill_bulk(Bulk& bulk, const Rules& rules) {
  const PageFormat& format = rules.format;
  for (int c = 0; c < 256; ++c) {
    BulkStep& step = bulk.of[c];
    step = {};
    if (c >= 0x80) {
      step.kind = BulkKind::character;
    } else if (c == '\0' || c == '\f') {
      step.kind = BulkKind::stop;
    } else if (c == '\t') {
      memset(step.bytes, ' ', 8);
      step.kind = BulkKind::tab;
    } else if (c == '\n') {
      const size_t length = format.line_end.size() + format.line_start.size();
      if (length > sizeof step.bytes) {
        step.kind = BulkKind::stop;
      } else {
        memcpy(step.bytes, format.line_end.data(), format.line_end.size());
        memcpy(step.bytes + format.line_end.size(), format.line_start.data(),
               format.line_start.size());
        step.length = static_cast<uint8_t>(length);
        step.line_end = 1;
      }
    } else {
      memcpy(step.bytes, format.escapes->of[c].bytes, 4);
      step.length = format.escapes->of[c].length;
    }
  }
  // Every byte of a block may put 16 bytes, a page may end every
  // page_limit lines (its end, the next one's start and header), and the
  // copies run a block past the end.
  const ptrdiff_t page_breaks = kBlock / rules.page_limit + 1;
  const ptrdiff_t header = rules.header ? 4 * rules.header_columns + 4 * kMostFramingBytes : 0;
  const auto page_break =
      static_cast<ptrdiff_t>(format.page_end.size() + format.page_start_limit) + header + 16;
  bulk.block_room = kBlock * 16 + page_breaks * page_break + 2 * kBlock;
  if (format.glyphs) {
    bulk.glyph_runs = std::all_of(std::begin(kGlyphCodes.of), std::end(kGlyphCodes.of), [&](uint8_t code) {
      const LineEscape& e = format.glyphs->codes->of[code];
      return e.length == 1 && static_cast<uint8_t>(e.bytes[0]) == code;
    });
  }
}

// The line being written, straight into the sink's reserved room, and the
// page it is on. A line is begun before its first byte is seen, with its
// page's start in front when it is the page's first, and taken back when it
// prints nothing: a page is opened only for a line it prints, and no page
// is left open behind the last one.
struct Line {
  char* o;          // where its next byte goes
  char* room_end;   // its text stays before this; `spare` bytes follow
  char* start;      // where it begins (with its page's start, if any)
  char* text;       // where its text begins: none yet while o is here
  bool opens_page;  // it is its page's first
  bool after_form_feed;  // it is the rest of a form feed's line
  int64_t page_lines;    // lines counted on the page
  int64_t pages;         // pages begun in the document
  bool page_open;        // the page has its start and a line
  // What gives the number in the file of the line begun (file_line): the
  // lines counted on the file's earlier pages, the file's lines that ended
  // without a counted line, and the counted lines that went on a file line
  // (wrapped). Each changes on a rare branch, never per line.
  int64_t lines_before_page;
  int64_t uncounted;
  int64_t continuations;
  int64_t first_page;    // pages the document had before the file
  uint8_t field_bytes;   // the number field's bytes before `text`
  uint64_t begun;        // lines begun: the full rules' steps see a new one by it
  bool stopped;          // the text ends here: a stop came while the page was written
};

// The number in the file of the line begun, from 1.
VARENDIL_INLINE int64_t file_line(const Line& line) {
  return line.lines_before_page + line.page_lines + line.uncounted - line.continuations + 1;
}

// The digits of a line number, right-aligned in the field's columns but
// one (a wider number takes what it needs), and a space: `width` bytes at
// least, put at `o`; returns the end.
char* put_line_number(char* o, int64_t number, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  for (int i = n; i < width - 1; ++i) *o++ = ' ';
  while (n > 0) *o++ = digits[--n];
  *o++ = ' ';
  return o;
}

// The input cursor: the window of text at hand and the line's columns.
struct Cursor {
  const char* window;
  const unsigned char* p;    // the next byte
  const unsigned char* end;  // the window's end
  // Where the scan stops: the window's end, the width, or the room.
  const unsigned char* limit;
  // Every byte since `origin` took one column, and `extra` more columns
  // were taken before it and by tabs.
  const unsigned char* origin;
  ptrdiff_t extra;
};

VARENDIL_INLINE ptrdiff_t column(const Cursor& in) { return in.extra + (in.p - in.origin); }

// Sets the scan's limit: the window's end, or where the line reaches the
// width, or where its text could fill the room (a byte becomes at most a
// tab's 8 spaces), whichever comes first.
VARENDIL_INLINE void set_limit(const Rules& rules, const Line& line, Cursor& in) {
  ptrdiff_t most = rules.columns - column(in);
  if (!rules.line_fits_room) {
    const ptrdiff_t room = (line.room_end - line.o) / 8;
    if (room < most) most = room;
  }
  in.limit = most <= 0 ? in.p : in.end - in.p > most ? in.p + most : in.end;
}

// Reads on: the window moves on past the cursor. False once the text has
// ended.
VARENDIL_INLINE bool read_on(TextInput& input, Cursor& in) {
  in.extra = column(in);
  consume_text(input, static_cast<size_t>(in.p - reinterpret_cast<const unsigned char*>(in.window)));
  // The window comes through a local, so that the cursor itself stays
  // out of memory.
  const char* window = nullptr;
  const size_t available = text_window(input, &window);
  in.window = window;
  in.p = reinterpret_cast<const unsigned char*>(window);
  in.end = in.p + available;
  in.origin = in.p;
  return in.p < in.end;
}

// Makes room, which only a line wider than the room needs: what is written
// is part of the stream, but for a line that has no text yet, which moves
// along with the room whole, and the last byte of a line's text, which a
// combining mark may still compose with. The line then starts, as far as
// the loop can see, at that byte.
VARENDIL_INLINE void make_room(const Rules& rules, OutputStream& sink, Line& line) {
  const bool has_text = line.o > line.text;
  char* keep = has_text ? line.o - 1 : line.start;
  const size_t pending = static_cast<size_t>(line.o - keep);
  commit_output(sink, keep);
  char* room = reserve_output(sink, kOutputReserveLimit);
  memmove(room, keep, pending);
  if (has_text) {
    line.start = line.text = room;
  } else {
    line.text = room + (line.text - line.start);
    line.start = room;
  }
  line.o = room + pending;
  line.room_end = room + kOutputReserveLimit - rules.spare;
}

// Puts the header of the file's page `page` (from 1), its lines framed as
// text lines: the header line, then an empty line where it takes two.
char* put_header(const Rules& rules, int64_t page, char* o) {
  const std::string text = header_line(*rules.header, page, rules.header_columns);
  const LineEscapes& escapes = *rules.format.escapes;
  o = put(o, rules.line_start);
  for (const char b : text) {
    const auto c = static_cast<unsigned char>(b);
    if (c >= 0x80) {
      *o++ = b;  // a character as the font has it, as the text's are put
    } else {
      memcpy(o, escapes.of[c].bytes, 4);
      o += escapes.of[c].length;
    }
  }
  o = put(o, rules.line_end);
  if (rules.header_lines == 2) o = put(put(o, rules.line_start), rules.line_end);
  return o;
}

// Writes out what the stream holds before the line begun, which is
// final, and moves that line (not yet part of the stream: it may still be
// taken back) to the front of a new room.
void flush_before_line(const Rules& rules, OutputStream& sink, Line& line) {
  commit_output(sink, line.start);
  flush_output(sink);
  char* room = reserve_output(sink, kOutputReserveLimit);
  const ptrdiff_t pending = line.o - line.start;
  memmove(room, line.start, static_cast<size_t>(pending));
  line.text = room + (line.text - line.start);
  line.o = room + pending;
  line.start = room;
  line.room_end = room + kOutputReserveLimit - rules.spare;
}

// What the paginator does before its input is read on (TextInput::
// before_read): once a write has failed, it reads no more, and the run
// ends with the failure; before a read that would wait, the pages so far
// go out, so that a printer prints each as its text arrives.
struct ReadStep {
  const Rules* rules;
  OutputStream* sink;
  Line* line;
};

void before_read(TextInput& input, bool waits, void* context) {
  const ReadStep& step = *static_cast<const ReadStep*>(context);
  if (step.sink->error == 0 && waits) flush_before_line(*step.rules, *step.sink, *step.line);
  if (step.sink->error != 0) stop_text(input);
}

// Begins a line at the cursor: its page's start first if it opens one (and
// the page's header), then with line numbers the number field: the line's
// number in the file, or blanks where the line goes on the one before it
// (`continues`: wrapped, or the rest of a form feed's line).
template <bool kNumbers>
VARENDIL_INLINE void start_line(const Rules& rules, TextInput& input, OutputStream& sink,
                                Line& line, Cursor& in, bool continues = false) {
  // Reading on while a little text is left, rather than once none is,
  // keeps the reads from landing at the front of the input buffer, where
  // the kernel's copy into it measured half as slow again.
  // (An input that may wait is not read before its bytes are needed: the
  // text at hand is converted first.)
  if (static_cast<size_t>(in.end - in.p) < kPieceLimit && in.p < in.end && !input.may_wait) {
    read_on(input, in);
  }
  if (line.room_end - line.o < rules.line_room) make_room(rules, sink, line);
  line.start = line.o;
  ++line.begun;
  line.after_form_feed = false;
  line.opens_page = !line.page_open;
  if (line.opens_page) {
    line.o = rules.format.put_page_start(rules.format, line.o, line.pages + 1);
    if (rules.header) line.o = put_header(rules, line.pages + 1 - line.first_page, line.o);
  }
  line.o = put(line.o, rules.line_start);
  if constexpr (kNumbers) {
    char* field = line.o;
    if (continues) {
      memset(line.o, ' ', static_cast<size_t>(rules.number_columns));
      line.o += rules.number_columns;
    } else {
      line.o = put_line_number(line.o, file_line(line), rules.number_columns);
    }
    line.field_bytes = static_cast<uint8_t>(line.o - field);
  }
  line.text = line.o;
  in.origin = in.p;
  in.extra = 0;
  set_limit(rules, line, in);
}

// Ends the page: its end, and the format's call for it if it has one.
VARENDIL_INLINE void end_page(const Rules& rules, OutputStream& sink, Line& line) {
  line.o = put(line.o, rules.format.page_end);
  line.lines_before_page += line.page_lines;
  line.page_lines = 0;
  line.page_open = false;
  if (rules.format.page_ended) {
    commit_output(sink, line.o);
    rules.format.page_ended(rules.format, sink);
    line.o = reserve_output(sink, kOutputReserveLimit);
    line.room_end = line.o + kOutputReserveLimit - rules.spare;
  }
  if (stop_requested(rules)) line.stopped = true;
}

// Writes the line's end: the line is part of its page now.
VARENDIL_INLINE void end_line(const Rules& rules, Line& line) {
  line.o = put(line.o, rules.line_end);
  if (line.opens_page) {
    ++line.pages;
    line.page_open = true;
    line.opens_page = false;
  }
}

// Writes the line's end and counts it; a full page ends.
VARENDIL_INLINE void end_counted_line(const Rules& rules, OutputStream& sink, Line& line) {
  end_line(rules, line);
  if (++line.page_lines == rules.page_limit) end_page(rules, sink, line);
}

// Ends the line's text: a line if it has text, nothing otherwise.
VARENDIL_INLINE void end_pending_line(const Rules& rules, OutputStream& sink, Line& line) {
  if (line.o > line.text) {
    end_counted_line(rules, sink, line);
  } else {
    line.o = line.start;
  }
}

// A combining mark: it composes with the line's last character into one
// that the font has, or is dropped. Only an ASCII letter composes, and one
// stands last in the line's text only as itself, never as the end of an
// escape.
VARENDIL_INLINE void compose_mark(Line& line, uint8_t mark) {
  if (line.o == line.text) return;
  if (const uint8_t composed = compose(static_cast<uint8_t>(line.o[-1]), mark)) {
    line.o[-1] = static_cast<char>(composed);
  }
}

// Skips the rest of the line, through its line end; false once the text
// has ended.
VARENDIL_INLINE bool drop_rest(TextInput& input, Cursor& in) {
  for (;;) {
    const void* lf = memchr(in.p, '\n', static_cast<size_t>(in.end - in.p));
    if (lf) {
      in.p = static_cast<const unsigned char*>(lf) + 1;
      return true;
    }
    in.p = in.end;
    if (!read_on(input, in)) return false;
  }
}

// Skips the rest of a line cut at the width, through its line end, and
// tells in `lost` whether it held anything but blanks (spaces and tabs,
// which print nothing); false once the text has ended.
bool drop_cut_rest(TextInput& input, Cursor& in, bool& lost) {
  for (;;) {
    while (in.p < in.end && (*in.p == ' ' || *in.p == '\t')) ++in.p;
    if (in.p < in.end) {
      if (*in.p == '\n') {
        ++in.p;
        return true;
      }
      lost = true;
      return drop_rest(input, in);
    }
    if (!read_on(input, in)) return false;
  }
}

// Puts the special byte `c`, which stays in the line, as the format
// escapes it, and the bytes after it one at a time while escapes come
// thick: up to the limit, a byte that shapes the text, or kPlainRun plain
// bytes in a row.
VARENDIL_INLINE void put_escapes(const Rules& rules, Line& line, Cursor& in, unsigned char c) {
  const LineEscapes& escapes = *rules.format.escapes;
  memcpy(line.o, escapes.of[c].bytes, 4);
  line.o += escapes.of[c].length;
  for (int plain = 0; in.p < in.limit && plain < kPlainRun; ++in.p) {
    if (shapes_text(*in.p)) break;
    const LineEscape& e = escapes.of[*in.p];
    memcpy(line.o, e.bytes, 4);
    line.o += e.length;
    plain = e.length == 1 ? plain + 1 : 0;
  }
}

// What the cursor's limit stopped at: the width (after the combining marks
// that still belong to the line's last character, the line is cut, or with
// kWrap goes on, on the next printed line), the end of the window (read
// on), or the end of the room (make room). A cut that drops more than
// blanks is counted in `report`. False once the text has ended.
template <bool kWrap, bool kNumbers>
VARENDIL_INLINE bool at_limit(const Rules& rules, TextInput& input, OutputStream& sink, Line& line,
                              Cursor& in, FileReport& report) {
  if (column(in) < rules.columns) {
    if (in.p != in.end) {
      make_room(rules, sink, line);
      set_limit(rules, line, in);
      return true;
    }
    const bool more = read_on(input, in);
    set_limit(rules, line, in);
    return more;
  }
  if (in.p == in.end) {
    const bool more = read_on(input, in);
    set_limit(rules, line, in);
    return more;
  }
  if (may_begin_mark(*in.p)) {
    const Character mark = decode_character(in.p, in.end, !input.at_end);
    if (mark.kind == CharacterKind::need_more) {
      const bool more = read_on(input, in);
      set_limit(rules, line, in);
      return more;
    }
    if (mark.kind == CharacterKind::mark) {
      compose_mark(line, mark.byte);
      in.p += mark.length;
      in.extra -= mark.length;
      set_limit(rules, line, in);
      return true;
    }
  }
  if constexpr (kWrap) {
    // A line end, a form feed or a zero byte right at the width acts as it
    // would anywhere: the loop takes it next. Anything else goes on, on a
    // line of its own that counts for the page.
    if (*in.p == '\n' || *in.p == '\f' || *in.p == '\0') {
      in.limit = in.p + 1;
      return true;
    }
    end_counted_line(rules, sink, line);
    ++line.continuations;
    start_line<kNumbers>(rules, input, sink, line, in, true);
    return true;
  } else {
    // The cut: the line ends at the width, the rest of it goes.
    const int64_t number = file_line(line);
    end_counted_line(rules, sink, line);
    bool lost = false;
    const bool more = drop_cut_rest(input, in, lost);
    if (lost && report.cut_lines++ == 0) report.first_cut_line = number;
    start_line<kNumbers>(rules, input, sink, line, in);
    return more;
  }
}

// Whether a mark composes with the line's last character (compose_mark).
VARENDIL_INLINE bool composes(const Line& line, uint8_t mark) {
  return line.o > line.text && compose(static_cast<uint8_t>(line.o[-1]), mark) != 0;
}

// A space as a run of glyphs holds it.
constexpr LineEscape kGlyphSpaceInRun = {{static_cast<char>(kGlyphSpace)}, 1};

// Puts `n` spaces, each as `space` is written, making room as they fill it.
void put_spaces(const Rules& rules, OutputStream& sink, Line& line, ptrdiff_t n,
                const LineEscape& space) {
  for (; n > 0; --n) {
    if (line.room_end - line.o < 64) make_room(rules, sink, line);
    memcpy(line.o, space.bytes, 4);
    line.o += space.length;
  }
}

// Within a run of glyph font `font`, from `p`: the spaces and the two-byte
// characters (Greek, Cyrillic, Hebrew) that have one-column glyphs in that
// font, put at `o`, a look-up of the two bytes and a store each (with
// kCodesAsBytes the code's own byte, which the format writes as it is;
// else as the format writes the code). Spaces stay in the run only when a
// character beyond ASCII follows them before the width; it stops before
// others. It takes at most `left` columns, and no more than leave every
// byte it reads before `end` and every byte it puts before `o_stop`: where
// those run short it stops early, and the caller goes on from there.
// Returns where the text and the output stopped, and the columns taken.
// put_glyphs and the block loop both run it, so that a run ends at the
// same byte whichever takes it.
struct PairRun {
  const unsigned char* p;
  char* o;
  ptrdiff_t columns;
};
template <bool kCodesAsBytes>
VARENDIL_INLINE PairRun put_pair_run(const GlyphRuns& runs, size_t font, const unsigned char* p,
                                     const unsigned char* end, char* o, char* const o_stop,
                                     ptrdiff_t left) {
  // A column takes at most two bytes of the text (a pair; the byte after
  // a space is read too) and puts at most four.
  ptrdiff_t n = left;
  if ((end - 1 - p) / 2 < n) n = (end - 1 - p) / 2;
  if ((o_stop - o) / 4 < n) n = (o_stop - o) / 4;
  // (A set of characters beyond the Basic Multilingual Plane alone has no
  // table.)
  const ptrdiff_t most = n < 0 || runs.set->pair_glyphs.empty() ? 0 : n;
  n = most;
  const uint16_t* const pair_glyphs = runs.set->pair_glyphs.data();
  const LineEscape* const codes = runs.codes->of;
  // An entry of the table less this is the code of a glyph of the run's
  // font, and 255 or less; for every other entry it is more.
  const unsigned base = static_cast<unsigned>(font + 1) << 8;
  for (;;) {
    // A word: its pairs, each a column.
    if constexpr (kCodesAsBytes) {
      ptrdiff_t i = 0;
      for (; i < n; ++i) {
        const unsigned code = pair_glyphs[pair_index(p + 2 * i)] - base;
        if (code > 0xFF) break;
        o[i] = static_cast<char>(code);
      }
      p += 2 * i;
      o += i;
      n -= i;
    } else {
      for (; n > 0; --n) {
        const unsigned code = pair_glyphs[pair_index(p)] - base;
        if (code > 0xFF) break;
        memcpy(o, codes[code].bytes, 4);
        o += codes[code].length;
        p += 2;
      }
    }
    if (n == 0 || *p != ' ') break;
    // The spaces after it, taken back unless a character beyond ASCII
    // follows them.
    const unsigned char* const spaces = p;
    while (n > 0 && *p == ' ') {
      *o++ = static_cast<char>(kGlyphSpace);
      ++p;
      --n;
    }
    if (n == 0 || *p < 0x80) {
      n += p - spaces;
      o -= p - spaces;
      p = spaces;
      break;
    }
  }
  return {p, o, most - n};
}

// Characters that Courier lacks, from the cursor on, as glyphs of the job's
// glyph fonts: one run of glyph codes for as long as the characters (and
// the spaces between them) have glyphs in the same glyph font and the
// line has room; wide glyphs take two columns, marks none (drawn over the
// character before them), characters that print nothing are left out. A
// wide glyph that would cross the width cuts the line. A character the
// look-ahead did not see prints as its ASCII stand-in. A run goes on
// across the window's end (the window moves on), so that the stream is the
// same wherever the text's reads end. Out of the bulk loop's way. False
// once the text has ended.
template <bool kWrap, bool kNumbers>
__attribute__((noinline)) bool put_glyphs(const Rules& rules, TextInput& input, OutputStream& sink,
                                          Line& line, Cursor& in, FileReport& report) {
  const GlyphRuns& runs = *rules.format.glyphs;
  const GlyphSet& set = *runs.set;
  size_t font = SIZE_MAX;  // the glyph font of the open run, if any
  auto end_run = [&] {
    if (font != SIZE_MAX) line.o = put(line.o, runs.run_end[font]);
    font = SIZE_MAX;
  };
  for (;;) {
    if (line.room_end - line.o < 64) make_room(rules, sink, line);
    if (font != SIZE_MAX) {
      // Within a run, the spaces and the two-byte characters that have
      // one-column glyphs in its font.
      const PairRun run = put_pair_run<false>(runs, font, in.p, in.end, line.o, line.room_end - 4,
                                              rules.columns - column(in));
      in.extra -= (run.p - in.p) - run.columns;
      in.p = run.p;
      line.o = run.o;
      if (column(in) >= rules.columns) break;
    }
    // A run goes on across the window's end: where the text's reads end
    // changes nothing in the stream.
    if (in.p >= in.end) {
      if (!read_on(input, in)) break;
      continue;
    }
    if (*in.p == ' ' && font != SIZE_MAX) {
      // Spaces stay in the run when a character beyond ASCII follows them
      // before the width; else they go to the line's text, up to the width
      // (the full rules take the line there). Either way they are the same
      // bytes: what differs is whether the run ends before them. They are
      // counted up to the next byte that is not one, across windows, and
      // put once that byte has told.
      ptrdiff_t spaces = 0;
      bool kept = false;
      for (;;) {
        const unsigned char* q = in.p;
        const ptrdiff_t left = rules.columns - column(in);
        const unsigned char* const stop = in.end - q > left ? q + left : in.end;
        while (q < stop && *q == ' ') ++q;
        spaces += q - in.p;
        in.p = q;
        if (q < stop) {
          kept = *q >= 0x80;
          break;
        }
        if (column(in) >= rules.columns || !read_on(input, in)) break;
      }
      if (kept) {
        put_spaces(rules, sink, line, spaces, kGlyphSpaceInRun);
        continue;
      }
      end_run();
      put_spaces(rules, sink, line, spaces, rules.format.escapes->of[' ']);
      break;
    }
    if (*in.p < 0x80) break;
    const Character ch = decode_character(in.p, in.end, !input.at_end);
    if (ch.kind == CharacterKind::need_more) {
      // Its bytes go on in the next window.
      if (!read_on(input, in)) break;
      continue;
    }
    const bool glyph_wanted = ch.kind == CharacterKind::beyond ||
                              (ch.kind == CharacterKind::mark && !(font == SIZE_MAX && composes(line, ch.byte)));
    if (!glyph_wanted) break;
    const uint16_t n = glyph_number(set, code_point_of(in.p, ch.length));
    if (n == kPrintsNothing) {
      in.p += ch.length;
      in.extra -= ch.length;
      continue;
    }
    if (n == kNotMet) {
      end_run();
      in.p += ch.length;
      if (ch.kind == CharacterKind::beyond) {
        *line.o++ = static_cast<char>(ch.byte);
        in.extra -= ch.length - 1;
      } else {
        in.extra -= ch.length;
      }
      break;
    }
    const ptrdiff_t columns = set.glyphs[n - 1u].columns;
    if (columns > 0 && column(in) + columns > rules.columns && column(in) > 0) {
      // A wide glyph that would cross the width: the line goes on on the
      // next one before it, or is cut before it. On a line that holds
      // nothing yet (a width of one column) it is printed all the same.
      end_run();
      if constexpr (kWrap) {
        end_counted_line(rules, sink, line);
        ++line.continuations;
        start_line<kNumbers>(rules, input, sink, line, in, true);
        return true;
      } else {
        const int64_t number = file_line(line);
        end_counted_line(rules, sink, line);
        if (report.cut_lines++ == 0) report.first_cut_line = number;
        const bool more = drop_rest(input, in);
        start_line<kNumbers>(rules, input, sink, line, in);
        return more;
      }
    }
    const size_t its_font = glyph_font(n);
    if (its_font != font) {
      end_run();
      line.o = put(line.o, runs.run_start[its_font]);
      font = its_font;
    }
    const LineEscape& e = runs.codes->of[glyph_code(n)];
    memcpy(line.o, e.bytes, 4);
    line.o += e.length;
    in.p += ch.length;
    in.extra -= ch.length - columns;
    if (columns > 0 && column(in) >= rules.columns) break;
  }
  end_run();
  set_limit(rules, line, in);
  return true;
}

// A character beyond ASCII at the cursor, of one to four bytes: it takes
// one column or none (two for a wide glyph from a font). False once the
// text has ended.
template <bool kWrap, bool kNumbers>
VARENDIL_INLINE bool put_character(const Rules& rules, TextInput& input, OutputStream& sink,
                                   Line& line, Cursor& in, FileReport& report) {
  const Character ch = decode_character(in.p, in.end, !input.at_end);
  if (ch.kind == CharacterKind::need_more) {
    // Its sequence goes on in the next block of the text.
    const bool more = read_on(input, in);
    set_limit(rules, line, in);
    return more;
  }
  if (ch.kind == CharacterKind::printed) {
    in.p += ch.length;
    *line.o++ = static_cast<char>(ch.byte);
    in.extra -= ch.length - 1;
  } else if (rules.format.glyphs &&
             (ch.kind == CharacterKind::beyond ||
              (ch.kind == CharacterKind::mark && !composes(line, ch.byte)))) {
    return put_glyphs<kWrap, kNumbers>(rules, input, sink, line, in, report);
  } else if (ch.kind == CharacterKind::beyond) {
    in.p += ch.length;
    *line.o++ = static_cast<char>(ch.byte);
    in.extra -= ch.length - 1;
  } else {
    in.p += ch.length;
    if (ch.kind == CharacterKind::mark) compose_mark(line, ch.byte);
    in.extra -= ch.length;
  }
  set_limit(rules, line, in);
  return true;
}

// The flagged bytes of the 64 at `at`, as a bit mask: bit i for byte i.
VARENDIL_INLINE uint64_t flagged_in_block(const Scan& scan, const unsigned char* at) {
#if defined(VARENDIL_SSE2_SCAN)
  const __m128i space = _mm_set1_epi8(' ');
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const __m128i low = _mm_cmplt_epi8(v, space);
    const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(v, scan.others[0]), _mm_cmpeq_epi8(v, scan.others[1]));
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, scan.others[2]), _mm_cmpeq_epi8(v, scan.others[3]));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(a, b))));
    mask |= static_cast<uint64_t>(bits) << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(scan.special[at[i]]) << i;
  return mask;
#endif
}

// Copies the 64 bytes at `from` to `to`.
VARENDIL_INLINE void copy_block(char* to, const unsigned char* from) {
  for (int i = 0; i < 64; i += 16) memcpy(to + i, from + i, 16);
}

// A character beyond ASCII in the block loop: what it took of the text (0
// when its sequence runs past the window), the end of what it put at `q`
// and its columns. A combining mark composes with the character before it
// (none when `q` is the line's `text_start`), or is dropped; a byte-order
// mark prints nothing. Out of the loop, which it would crowd.
struct BulkCharacter {
  char* end;
  ptrdiff_t taken;
  ptrdiff_t columns;
};
__attribute__((noinline)) BulkCharacter put_bulk_character(const Rules& rules, const unsigned char* p,
                                                           const unsigned char* end, char* q,
                                                           const char* text_start) {
  const Character ch = decode_character(p, end, true);
  if (ch.kind == CharacterKind::need_more) return {q, 0, 0};
  if (ch.kind == CharacterKind::printed ||
      (ch.kind == CharacterKind::beyond && !rules.format.glyphs)) {
    *q = static_cast<char>(ch.byte);
    return {q + 1, ch.length, 1};
  }
  // A glyph from a font is the full rules' (put_glyphs).
  if (ch.kind == CharacterKind::beyond) return {q, 0, 0};
  if (ch.kind == CharacterKind::mark && rules.format.glyphs &&
      !(q > text_start && compose(static_cast<uint8_t>(q[-1]), ch.byte))) {
    return {q, 0, 0};
  }
  if (ch.kind == CharacterKind::mark && q > text_start) {
    if (const uint8_t composed = compose(static_cast<uint8_t>(q[-1]), ch.byte)) {
      q[-1] = static_cast<char>(composed);
    }
  }
  return {q, ch.length, 0};
}

// A run of glyphs from fonts that the block loop takes itself, from the
// character beyond ASCII at `p`, as put_glyphs puts it: its characters,
// the spaces between them and the run's start and end, put at `q`, as far
// as `left` columns allow. Every character that begins before `end` has
// its bytes in the window. It takes a run only where it sees the run's
// end (the width, or a byte that ends it) before `end`; anything it
// leaves to put_glyphs (a mark, a character that no font has, a wide glyph
// that would cross the width, a glyph of another glyph font, a sequence
// of four bytes) and `q_stop` reached return taken 0, and the full rules
// take the text from `p`. Out of the loop, which it would crowd.
__attribute__((noinline)) BulkCharacter put_bulk_glyphs(const GlyphRuns& runs, const unsigned char* p,
                                                        const unsigned char* end, char* q, char* q_stop,
                                                        ptrdiff_t left) {
  const GlyphSet& set = *runs.set;
  const BulkCharacter none = {q, 0, 0};
  const ptrdiff_t columns = left;
  const unsigned char* r = p;
  char* o = q;
  size_t font = SIZE_MAX;  // the run's glyph font, once it has a glyph
  // A run that begins with a two-byte character has its font from the
  // pairs' table.
  if (const unsigned glyph = set.pair_glyphs.empty() ? 0 : set.pair_glyphs[pair_index(p)]) {
    font = (glyph >> 8) - 1;
    o = put(o, runs.run_start[font]);
  }
  for (;;) {
    if (font != SIZE_MAX) {
      // The two-byte characters and the spaces between them.
      const PairRun run = put_pair_run<true>(runs, font, r, end, o, q_stop, left);
      left -= run.columns;
      r = run.p;
      o = run.o;
      if (left <= 0) break;
      // Spaces that the pairs' run left: they stay in the run when a
      // character beyond ASCII follows them before the width.
      const unsigned char* s = r;
      while (s < end && *s == ' ') ++s;
      if (s >= end || o + (s - r) >= q_stop) return none;
      if (*s < 0x80 || s - r >= left) break;
      memset(o, kGlyphSpace, static_cast<size_t>(s - r));
      o += s - r;
      left -= s - r;
      r = s;
    }
    // A character that the pairs' run does not take (one of three bytes,
    // or the first) from the glyph set itself.
    if (r >= end || o >= q_stop) return none;
    const Character ch = decode_short_character(r);
    // A character that Courier has, or that prints nothing, ends the run.
    if ((ch.kind == CharacterKind::printed || ch.kind == CharacterKind::dropped) && font != SIZE_MAX) break;
    if (ch.kind != CharacterKind::beyond) return none;
    const uint16_t n = glyph_number(set, code_point_of(r, ch.length));
    r += ch.length;
    if (n == kPrintsNothing) continue;
    if (n == kNotMet) return none;
    const uint32_t placed = set.placement[n];
    const size_t its_font = placed >> 16;
    const ptrdiff_t its_columns = placed >> 8 & 0xFF;
    if ((font != SIZE_MAX && its_font != font) || its_columns > left) return none;
    if (font == SIZE_MAX) {
      font = its_font;
      o = put(o, runs.run_start[font]);
    }
    const LineEscape& e = runs.codes->of[placed & 0xFF];
    memcpy(o, e.bytes, 4);
    o += e.length;
    left -= its_columns;
    if (its_columns > 0 && left == 0) break;
  }
  o = put(o, runs.run_end[font]);
  return {o, r - p, columns - left};
}

// A line cut at the width in the block loop: the rest of it goes, up to
// its LF, and `lost` tells whether it held more than blanks. Returns where
// that LF is in the text, or -1 when the full rules must cut the line: a
// combining mark may follow the width (it belongs to the line's last
// character), or the LF is not in the window.
VARENDIL_INLINE ptrdiff_t cut_rest(const unsigned char* text, ptrdiff_t width_at, ptrdiff_t length,
                                   bool& lost) {
  if (may_begin_mark(text[width_at])) return -1;
  const void* lf = memchr(text + width_at, '\n', static_cast<size_t>(length - width_at));
  if (!lf) return -1;
  const ptrdiff_t lf_at = static_cast<const unsigned char*>(lf) - text;
  for (ptrdiff_t i = width_at; i < lf_at && !lost; ++i) lost = text[i] != ' ' && text[i] != '\t';
  return lf_at;
}

// The block loop: converts whole lines from the line begun at the cursor,
// 64 bytes of text at a time. Each block is copied whole; each byte the
// scan flags in it is written over from the table and the rest of the
// block copied again behind it; an LF ends the line and begins the next,
// and every page_limit lines the page ends. It stops at the start of the
// line that needs the full rules (a zero byte, a form feed, a byte that is
// no character of its own, the width), or where the window or the room
// runs short, and leaves that line begun as start_line does. Returns true
// when it stopped at a full page that the format must see end
// (PageFormat::page_ended): the page's last line is ended, the page end
// and the next line are the caller's.
__attribute__((noinline)) bool convert_lines(const Rules& rules, const Bulk& bulk, const Scan& scan,
                                             Line& line, Cursor& in, bool cuts, FileReport& report) {
  const unsigned char* const text = in.p;
  const ptrdiff_t length = in.end - in.p;
  char* const o = line.o;
  char* out = o;  // text byte x goes to out + x
  char* const room_limit = line.room_end - bulk.block_room;
  const BulkStep* const table = bulk.of;
  const ptrdiff_t columns = rules.columns;
  const int64_t page_limit = rules.page_limit;
  const ptrdiff_t line_end_size = static_cast<ptrdiff_t>(rules.line_end.size);
  char* text_start = line.text;  // where the line's text begins in the room
  // Text byte x is in column x - base: the line's start less the columns
  // its tabs and characters took beyond their bytes.
  ptrdiff_t base = 0;
  // The lines the page still takes.
  int64_t lines_left = page_limit - line.page_lines;
  // The page whose start was put last: counted here at once, and the line
  // at `opener` (text) and `opener_begin` (room) opens it; that count is
  // taken back at the end if that line has not ended.
  int64_t pages = line.pages + line.opens_page;
  bool opener = line.opens_page;  // there is such a line
  char* opener_begin = line.start;
  // The lines the page still took when that line began: it is the line
  // begun as long as no line has ended since.
  int64_t opener_lines_left = lines_left;
  int64_t page_breaks = 0;
  ptrdiff_t resume = 0;  // the bytes before it belong to a character already read
  // Without glyphs from fonts, a character beyond Courier prints as its
  // stand-in byte, as a printed one does; with them it is the full rules'.
  const CharacterKind beyond_as_byte =
      rules.format.glyphs ? CharacterKind::printed : CharacterKind::beyond;
  bool stop = false;
  bool page_full = false;
  // Where the full rules take over inside the line, when they do.
  ptrdiff_t hand_over = -1;
  // The number in the file of the line begun, `page_lines` lines into the
  // page (as file_line counts).
  auto cut_line_number = [&](int64_t page_lines) {
    return line.lines_before_page + page_breaks * page_limit + page_lines + line.uncounted -
           line.continuations + 1;
  };
  // Set when a cut line has moved the loop on to its LF, or a run of
  // glyphs to its end.
  bool jumped = false;
  ptrdiff_t at = 0;
  // A line that reaches the width and is cut goes on at its LF, which then
  // stands in the line's last column and ends it; the next block begins
  // there. False where the full rules must cut it (cut_rest).
  auto cut_to_lf = [&] {
    bool lost = false;
    const ptrdiff_t lf_at = cut_rest(text, base + columns, length, lost);
    if (lf_at < 0) return false;
    if (lost && report.cut_lines++ == 0) report.first_cut_line = cut_line_number(page_limit - lines_left);
    out += base + columns - lf_at;
    base = lf_at - columns + 1;
    at = lf_at - kBlock;
    return true;
  };
  for (; at + kBlock + kBlockMargin <= length && out + at <= room_limit; at += kBlock) {
    uint64_t mask = flagged_in_block(scan, text + at);
    // A character read at the end of the block before may end in this one.
    const ptrdiff_t from = resume > at ? resume : at;
    mask &= ~uint64_t{0} << (from - at);
    copy_block(out + from, text + from);
    while (mask != 0) {
      const ptrdiff_t x = at + __builtin_ctzll(mask);
      const BulkStep& step = table[text[x]];
      const ptrdiff_t column = x - base;
      char* const q = out + x;
      char* end;
      ptrdiff_t taken = 1;
      mask &= mask - 1;
      if (step.kind == BulkKind::put && column < columns) [[likely]] {
        memcpy(q, step.bytes, 16);
        end = q + step.length;
        // An LF ends the line, and the next one begins: chosen without a
        // branch, since which of the two comes next is the text's.
        const int64_t lf = step.line_end;
        base = lf ? x + 1 : base;
        text_start = lf ? end : text_start;
        lines_left -= lf;
        if (lines_left == 0) [[unlikely]] {
          // The page is full: its end and the next page's start go before
          // the next line's. end_page ends it where the format is told of
          // it, or where a stop may end the text.
          if (rules.format.page_ended || stop_requested(rules)) {
            text_start = q + line_end_size;
            hand_over = x + 1;
            page_full = stop = true;
            break;
          }
          lines_left = opener_lines_left = page_limit;
          ++page_breaks;
          char* r = put(q + line_end_size, rules.format.page_end);
          opener = true;
          opener_begin = r;
          ++pages;
          r = rules.format.put_page_start(rules.format, r, pages);
          if (rules.header) r = put_header(rules, pages - line.first_page, r);
          end = text_start = put(r, rules.line_start);
        }
      } else if (const ptrdiff_t spaces = 8 - (column & 7);
                 step.kind == BulkKind::tab && column + spaces < columns) {
        // A tab's spaces, to the next stop; one that reaches or crosses the
        // width cuts the line. A branch of its own: the common bytes then
        // need no tab arithmetic.
        memcpy(q, step.bytes, 16);
        end = q + spaces;
        base -= spaces - 1;
      } else if (step.kind == BulkKind::character && column < columns) {
        // A character beyond ASCII: the short ones here, the rest (and a
        // mark, which composes) out of the loop.
        const Character ch = decode_short_character(text + x);
        if (ch.kind == CharacterKind::printed || ch.kind == beyond_as_byte) {
          *q = static_cast<char>(ch.byte);
          end = q + 1;
          taken = ch.length;
          base += taken - 1;
        } else if (ch.kind == CharacterKind::beyond && bulk.glyph_runs) {
          // A run of glyphs from a font: the loop goes on at its end, in a
          // block of its own.
          const BulkCharacter run = put_bulk_glyphs(*rules.format.glyphs, text + x,
                                                    text + length - kBlockMargin, q, room_limit,
                                                    columns - column);
          if (run.taken == 0) {
            hand_over = x;
            stop = true;
            break;
          }
          base += run.taken - run.columns;
          resume = x + run.taken;
          out = run.end - resume;
          at = resume - kBlock;
          jumped = true;
          break;
        } else {
          const BulkCharacter other = put_bulk_character(rules, text + x, text + length, q, text_start);
          if (other.taken == 0) {
            // The full rules go on from the character: what came before it
            // in the block is converted.
            hand_over = x;
            stop = true;
            break;
          }
          taken = other.taken;
          end = other.end;
          base += taken - other.columns;
        }
        resume = x + taken;
        const ptrdiff_t skip = resume - at;
        mask = skip >= 64 ? 0 : mask & (~uint64_t{0} << skip);
      } else {
        // Past the width: a line that is cut goes on at its LF; else the
        // full rules take the line where it reached the width.
        if (cuts && column >= columns && cut_to_lf()) {
          jumped = true;
          break;
        }
        hand_over = column >= columns ? base + columns : x;
        stop = true;
        break;
      }
      out = end - (x + taken);
      copy_block(end, text + x + taken);
    }
    // A line that reaches the width inside the block stops it too, where
    // it reaches it (its bytes after the last flagged one are plain).
    if (stop) break;
    if (jumped) {
      jumped = false;
      continue;
    }
    if (at + kBlock - base >= columns) {
      if (cuts && cut_to_lf()) continue;
      hand_over = base + columns;
      stop = true;
      break;
    }
  }
  // Every block went through: the loop stopped where the window or the
  // room runs short.
  if (!stop) hand_over = at > resume ? at : resume;
  // The line where it stopped is begun; it opens a page if it is the one
  // whose page start was put last.
  const bool opens_page = opener && lines_left == opener_lines_left && !page_full;
  line.start = opens_page ? opener_begin : text_start - rules.line_start.size;
  line.text = line.o = text_start;
  // The line's text so far stays: the full rules go on from where the
  // block loop stopped in it (after a full page, at the next line's start).
  if (hand_over < 0) hand_over = 0;
  in.p = in.origin = text + hand_over;
  in.extra = 0;
  if (!page_full) {
    in.extra = hand_over - base;
    line.o = out + hand_over;
  }
  line.opens_page = opens_page;
  line.page_open = !opens_page && !page_full;
  line.page_lines = page_limit - lines_left;
  line.lines_before_page += page_breaks * page_limit;
  line.pages = pages - opens_page;
  return page_full;
}

// The full rules, for one line: find the next special byte, copy the text
// before it (as far as the width allows), then act on that byte, until the
// next line has begun or the text has ended (then false).
template <bool kWrap, bool kNumbers>
bool convert_line(const Rules& rules, const Scan& scan, TextInput& input, OutputStream& sink,
                  Line& line, Cursor& in, FileReport& report) {
  const uint64_t begun = line.begun;
  bool more = true;
  while (more && line.begun == begun && !line.stopped) {
    // The text up to the next special byte, as far as the width allows.
    const unsigned char* special = next_special(scan, in.p, in.limit);
    const size_t n = static_cast<size_t>(special - in.p);
    copy_span(line.o, in.p, n);
    line.o += n;
    in.p = special;
    if (in.p == in.limit) {
      more = at_limit<kWrap, kNumbers>(rules, input, sink, line, in, report);
      continue;
    }
    const unsigned char c = *in.p;
    switch (c) {
      case '\n':
        // The rest of a form feed's line prints nothing when it is empty.
        ++in.p;
        if (line.after_form_feed && line.o == line.text) {
          line.o = line.start;
          ++line.uncounted;
        } else {
          end_counted_line(rules, sink, line);
        }
        start_line<kNumbers>(rules, input, sink, line, in);
        break;
      case '\f': {
        // The line before a form feed closes the page uncounted; the rest
        // of its line begins the next page. Its number goes with its text:
        // on the rest when nothing stood before the form feed.
        ++in.p;
        bool continues = true;
        if constexpr (kNumbers) {
          if (line.o == line.text) {
            line.o -= line.field_bytes;
            continues = false;
          }
        }
        end_line(rules, line);
        end_page(rules, sink, line);
        start_line<kNumbers>(rules, input, sink, line, in, continues);
        line.after_form_feed = true;
        break;
      }
      case '\0': {
        // A zero byte ends the text; what came before it is still a line.
        const bool had_text = line.o > line.text;
        end_pending_line(rules, sink, line);
        more = drop_rest(input, in);
        if (!had_text) ++line.uncounted;
        start_line<kNumbers>(rules, input, sink, line, in);
        break;
      }
      case '\t': {
        // To the next tab stop, every 8 columns; one that reaches or
        // crosses the width keeps its spaces and cuts the line. A line that
        // goes on takes no more spaces than the width has: the next line
        // begins at a tab stop.
        ptrdiff_t spaces = 8 - column(in) % 8;
        if constexpr (kWrap) {
          if (spaces > rules.columns - column(in)) spaces = rules.columns - column(in);
        }
        ++in.p;
        line.o = put(line.o, "        ") - (8 - spaces);
        in.extra += spaces - 1;
        set_limit(rules, line, in);
        break;
      }
      default:
        if (c < 0x80) {
          // An escaped byte; more escapes tend to follow.
          ++in.p;
          put_escapes(rules, line, in, c);
        } else {
          more = put_character<kWrap, kNumbers>(rules, input, sink, line, in, report);
        }
        break;
    }
  }
  return more;
}

// Converts the text line by line: a line of any length is one printed
// line, cut at the width (with kWrap, as many printed lines as it fills).
// Runs of lines that only need the tables go through the block loop, the
// others (a line that reaches the width, which is cut or wrapped, and
// every line of a numbered listing) through the full rules.
// Goes on from `at`, and leaves there where the text ended; a text that
// is the file's last (`ends_text`) ends its last page.
template <bool kWrap, bool kNumbers>
void paginate_lines(const Rules& rules, const Bulk& bulk, TextInput& input, int64_t first_page,
                    PageState& at, bool ends_text, OutputStream& sink, FileReport& report) {
  Line line{};
  line.o = reserve_output(sink, kOutputReserveLimit);
  line.room_end = line.o + kOutputReserveLimit - rules.spare;
  line.start = line.text = line.o;
  line.first_page = first_page;
  line.pages = at.pages;
  line.page_lines = at.page_lines;
  line.page_open = at.page_open;
  line.lines_before_page = at.lines_before_page;
  line.uncounted = at.uncounted;
  line.continuations = at.continuations;
  ReadStep read_step{&rules, &sink, &line};
  input.before_read = before_read;
  input.read_context = &read_step;
  Cursor in{};
  const char* window = nullptr;
  const size_t available = text_window(input, &window);
  in.window = window;
  in.p = in.origin = in.limit = reinterpret_cast<const unsigned char*>(window);
  in.end = in.p + available;

  // The scan's bytes in registers, not behind a pointer.
  const Scan scan = rules.scan;
  bool more = in.p < in.end;
  start_line<kNumbers>(rules, input, sink, line, in);
  while (more && !line.stopped) {
    if constexpr (!kNumbers) {
      if (!line.after_form_feed) {
        if (static_cast<size_t>(in.end - in.p) < kPieceLimit && in.p < in.end && !input.may_wait) {
          read_on(input, in);
        }
        if (line.room_end - line.o < bulk.block_room) make_room(rules, sink, line);
        if (convert_lines(rules, bulk, scan, line, in, !kWrap, report)) {
          end_page(rules, sink, line);
          start_line<false>(rules, input, sink, line, in);
        }
        // A line handed over inside gets the room it may still fill.
        if (line.room_end - line.o < rules.line_room) make_room(rules, sink, line);
        set_limit(rules, line, in);
        if (line.stopped) break;
      }
    }
    more = convert_line<kWrap, kNumbers>(rules, scan, input, sink, line, in, report);
  }
  // The text has ended (or was stopped): the line begun holds what is left.
  end_pending_line(rules, sink, line);
  if (ends_text && line.page_open) end_page(rules, sink, line);
  commit_output(sink, line.o);
  report.pages = line.pages - line.first_page;
  at = {line.pages, line.page_lines, line.page_open, line.lines_before_page, line.uncounted,
        line.continuations};
  input.before_read = nullptr;
  input.read_context = nullptr;
}

// A format that writes nothing: the page count of a file is that of its
// conversion, which this one makes without a byte of output.
char* put_no_page_start(const PageFormat&, char* at, int64_t) { return at; }
void drain_nowhere(OutputStream&, const char*, size_t, bool) {}

struct CountingFormat {
  LineEscapes escapes;
  PageFormat format;
  CountingFormat() {
    for (int c = 0; c < 256; ++c) escapes.of[c] = {{static_cast<char>(c)}, 1};
    format.line_start = format.line_end = format.page_end = std::string_view("", 0);
    format.escapes = &escapes;
    format.put_page_start = put_no_page_start;
  }
};

// Converts the text from `at` on (see paginate_lines), in the variant of
// the rules that the layout asks for.
void paginate_from(TextInput& input, const Layout& layout, const PageFormat& format,
                   int64_t first_page, PageState& at, bool ends_text, OutputStream& sink,
                   const PageHeader* header, FileReport& report,
                   const volatile std::sig_atomic_t* stop) {
  const Rules rules = rules_for(layout, format, header, stop);
  Bulk bulk;
  fill_bulk(bulk, rules);
  if (layout.wrap) {
    if (layout.number_columns > 0) {
      paginate_lines<true, true>(rules, bulk, input, first_page, at, ends_text, sink, report);
    } else {
      paginate_lines<true, false>(rules, bulk, input, first_page, at, ends_text, sink, report);
    }
  } else if (layout.number_columns > 0) {
    paginate_lines<false, true>(rules, bulk, input, first_page, at, ends_text, sink, report);
  } else {
    paginate_lines<false, false>(rules, bulk, input, first_page, at, ends_text, sink, report);
  }
}

}  // namespace

void paginate_part(TextInput& input, const Layout& layout, const PageFormat& format,
                   int64_t first_page, PageState& at, OutputStream& sink,
                   const PageHeader* header, FileReport& report) {
  paginate_from(input, layout, format, first_page, at, false, sink, header, report, nullptr);
}

PageState after_plain_lines(const Layout& layout, const PageState& at, int64_t lines,
                            int64_t continued) {
  const int64_t text_lines = layout.lines_per_page - layout.header_lines;
  const int64_t limit = text_lines > 0 ? text_lines : 1;
  if (lines <= 0) return at;
  // A line opens a page when it comes with none open: the first one does
  // where none is, and then every limit-th line from the page's start.
  const int64_t p = at.page_lines;
  const int64_t opened = (p + lines - 1) / limit - (p > 0 ? (p - 1) / limit : -1);
  PageState after = at;
  after.pages += opened;
  after.page_lines = (p + lines) % limit;
  after.page_open = after.page_lines > 0;
  after.lines_before_page += p + lines - after.page_lines;
  after.continuations += continued;
  return after;
}

// As the full rules do it: the line before the form feed ends (opening
// its page if none is open) uncounted, and the page with it.
PageState after_form_feed(const PageState& at) {
  PageState after = at;
  if (!after.page_open) ++after.pages;
  after.lines_before_page += after.page_lines;
  after.page_lines = 0;
  after.page_open = false;
  return after;
}

PageState after_empty_rest(const PageState& at) {
  PageState after = at;
  ++after.uncounted;
  return after;
}

void paginate(TextInput& input, const Layout& layout, const PageFormat& format,
              StreamState& state, OutputStream& sink, const PageHeader* header,
              FileReport* report, const volatile std::sig_atomic_t* stop,
              const PartsPlan* plan) {
  static const PartsPlan machine = parts_plan_for_machine();
  FileReport unused;
  FileReport& counts = report ? *report : unused;
  PageState at;
  at.pages = state.pages;
  const int64_t first_page = state.pages;
  // The parts first, then the rest of the text in one pass; a file that
  // cannot be read from there again ends as for a failed read.
  const int64_t rest = convert_in_parts(input, layout, format, first_page, at, sink, header,
                                        counts, stop, plan ? *plan : machine);
  if (rest >= 0 && !read_again_from(input, rest)) {
    input.read_error = errno;
    stop_text(input);
  }
  paginate_from(input, layout, format, first_page, at, true, sink, header, counts, stop);
  state.pages = at.pages;
}

int64_t count_pages(TextInput& input, const Layout& layout) {
  static const CountingFormat counting;
  static OutputStream nowhere;
  if (!nowhere.buffer) start_drained_output(nowhere, 2 * kOutputReserveLimit, drain_nowhere, nullptr);
  StreamState state;
  paginate(input, layout, counting.format, state, nowhere);
  flush_output(nowhere);
  return state.pages;
}

// With a header, the file's pages are counted first, by converting it
// without output, and it is then read again from where it began: a file
// that can be read only once (a pipe) is copied to a temporary file first.
FileOutcome convert_file(const char* path, const Layout& layout, const PageFormat& format,
                         StreamState& state, TextInput& input, OutputStream& out,
                         const char* shown_name, FileReport* report,
                         const volatile std::sig_atomic_t* stop) {
  if (!open_text_input(input, path)) return FileOutcome::open_failed;
  PageHeader header;
  if (layout.header_lines > 0) {
    header.name = shown_name ? shown_name : path;
    header.time = modification_time_text(input);
    int64_t position = text_position(input);
    if (position < 0) {
      if (!spool_text_input(input)) {
        const int error = errno;
        close_text_input(input);
        errno = error;
        return FileOutcome::copy_failed;
      }
      position = 0;
    }
    header.pages = count_pages(input, layout);
    if (!read_again_from(input, position)) {
      const int error = errno;
      close_text_input(input);
      errno = error;
      return FileOutcome::copy_failed;
    }
  }
  format.begin_file(format, shown_name ? shown_name : path, out, state);
  OutputStream& sink = format.sink ? *format.sink : out;
  if (out.error == 0) {
    paginate(input, layout, format, state, sink, layout.header_lines > 0 ? &header : nullptr,
             report, stop);
  }
  if (out.error != 0 || sink.error != 0) {
    // A write failed: the paginator read no more; the destination's close
    // reports it.
    close_text_input(input);
    return FileOutcome::write_failed;
  }
  if (!close_text_input(input)) return FileOutcome::close_failed;
  return FileOutcome::converted;
}

}  // namespace varendil
