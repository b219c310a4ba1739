// SPDX-License-Identifier: MIT
#include "pages/paginator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/characters.h"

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
};

Rules rules_for(const Layout& layout, const PageFormat& format) {
  const size_t whole_line = 4 * static_cast<size_t>(layout.columns) + 64;
  const bool fits = whole_line <= kOutputReserveLimit / 2;
  return Rules{format,
               scan_for(format),
               framing_of(format.line_start),
               framing_of(format.line_end),
               layout.columns,
               layout.lines_per_page > 0 ? layout.lines_per_page : 1,
               64 + 2 * kMostFramingBytes + format.page_end.size() + format.page_start_limit,
               fits,
               static_cast<ptrdiff_t>(fits ? whole_line : 4096)};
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
};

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

// Begins a line at the cursor: its page's start first if it opens one.
VARENDIL_INLINE void start_line(const Rules& rules, TextInput& input, OutputStream& sink,
                                Line& line, Cursor& in) {
  // Reading on while a little text is left, rather than once none is,
  // keeps the reads from landing at the front of the input buffer, where
  // the kernel's copy into it measured half as slow again.
  if (static_cast<size_t>(in.end - in.p) < kPieceLimit && in.p < in.end) read_on(input, in);
  if (line.room_end - line.o < rules.line_room) make_room(rules, sink, line);
  line.start = line.o;
  line.after_form_feed = false;
  line.opens_page = !line.page_open;
  if (line.opens_page) line.o = rules.format.put_page_start(rules.format, line.o, line.pages + 1);
  line.o = put(line.o, rules.line_start);
  line.text = line.o;
  in.origin = in.p;
  in.extra = 0;
  set_limit(rules, line, in);
}

// Ends the page: its end, and the format's call for it if it has one.
VARENDIL_INLINE void end_page(const Rules& rules, OutputStream& sink, Line& line) {
  line.o = put(line.o, rules.format.page_end);
  line.page_lines = 0;
  line.page_open = false;
  if (rules.format.page_ended) {
    commit_output(sink, line.o);
    rules.format.page_ended(rules.format, sink);
    line.o = reserve_output(sink, kOutputReserveLimit);
    line.room_end = line.o + kOutputReserveLimit - rules.spare;
  }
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

// What the cursor's limit stopped at: the width (the line is cut, after
// the combining marks that still belong to its last character), the end of
// the window (read on), or the end of the room (make room). False once the
// text has ended.
VARENDIL_INLINE bool at_limit(const Rules& rules, TextInput& input, OutputStream& sink, Line& line, Cursor& in) {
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
  // The cut: the line ends at the width, the rest of it goes.
  end_counted_line(rules, sink, line);
  const bool more = drop_rest(input, in);
  start_line(rules, input, sink, line, in);
  return more;
}

// A character beyond ASCII at the cursor, of one to four bytes: it takes
// one column or none. False once the text has ended.
VARENDIL_INLINE bool put_character(const Rules& rules, TextInput& input, Line& line, Cursor& in) {
  const Character ch = decode_character(in.p, in.end, !input.at_end);
  if (ch.kind == CharacterKind::need_more) {
    // Its sequence goes on in the next block of the text.
    const bool more = read_on(input, in);
    set_limit(rules, line, in);
    return more;
  }
  in.p += ch.length;
  if (ch.kind == CharacterKind::printed) {
    *line.o++ = static_cast<char>(ch.byte);
    in.extra -= ch.length - 1;
  } else {
    if (ch.kind == CharacterKind::mark) compose_mark(line, ch.byte);
    in.extra -= ch.length;
  }
  set_limit(rules, line, in);
  return true;
}

}  // namespace

// Converts the text line by line: a line of any length is one printed
// line, cut at the width. One loop: find the next special byte, copy the
// text before it (as far as the width allows), then act on that byte.
void paginate(TextInput& input, const Layout& layout, const PageFormat& format,
              StreamState& state, OutputStream& sink) {
  const Rules rules = rules_for(layout, format);
  Line line{};
  line.o = reserve_output(sink, kOutputReserveLimit);
  line.room_end = line.o + kOutputReserveLimit - rules.spare;
  line.start = line.text = line.o;
  line.pages = state.pages;
  Cursor in{};
  const char* window = nullptr;
  const size_t available = text_window(input, &window);
  in.window = window;
  in.p = in.origin = in.limit = reinterpret_cast<const unsigned char*>(window);
  in.end = in.p + available;

  // The scan's bytes in registers, not behind a pointer.
  const Scan scan = rules.scan;
  bool more = in.p < in.end;
  start_line(rules, input, sink, line, in);
  while (more) {
    // The text up to the next special byte, as far as the width allows.
    const unsigned char* special = next_special(scan, in.p, in.limit);
    const size_t n = static_cast<size_t>(special - in.p);
    copy_span(line.o, in.p, n);
    line.o += n;
    in.p = special;
    if (in.p == in.limit) {
      more = at_limit(rules, input, sink, line, in);
      continue;
    }
    const unsigned char c = *in.p;
    switch (c) {
      case '\n':
        // The rest of a form feed's line prints nothing when it is empty.
        ++in.p;
        if (line.after_form_feed && line.o == line.text) {
          line.o = line.start;
        } else {
          end_counted_line(rules, sink, line);
        }
        start_line(rules, input, sink, line, in);
        break;
      case '\f':
        // The line before a form feed closes the page uncounted; the rest
        // of its line begins the next page.
        ++in.p;
        end_line(rules, line);
        end_page(rules, sink, line);
        start_line(rules, input, sink, line, in);
        line.after_form_feed = true;
        break;
      case '\0':
        // A zero byte ends the text; what came before it is still a line.
        end_pending_line(rules, sink, line);
        more = drop_rest(input, in);
        start_line(rules, input, sink, line, in);
        break;
      case '\t': {
        // To the next tab stop, every 8 columns; one that reaches or
        // crosses the width keeps its spaces and cuts the line.
        const ptrdiff_t spaces = 8 - column(in) % 8;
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
          more = put_character(rules, input, line, in);
        }
        break;
    }
  }
  // The text has ended: the line begun holds what is left.
  end_pending_line(rules, sink, line);
  if (line.page_open) end_page(rules, sink, line);
  commit_output(sink, line.o);
  state.pages = line.pages;
}

FileOutcome convert_file(const char* path, const Layout& layout, const PageFormat& format,
                         StreamState& state, TextInput& input, OutputStream& out) {
  if (!open_text_input(input, path)) return FileOutcome::open_failed;
  format.begin_file(format, path, out, state);
  paginate(input, layout, format, state, format.sink ? *format.sink : out);
  if (!close_text_input(input)) return FileOutcome::close_failed;
  return FileOutcome::converted;
}

}  // namespace varendil
