#include "postscript/paginator.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/messages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varendil {

namespace {

// What each byte becomes in a PostScript string, and how many columns it
// takes: a parenthesis its octal escape, a backslash two, a tab 8 spaces,
// any other byte itself. The zero byte, LF and FF end the piece's text.
struct Expansion {
  char bytes[8];
  uint8_t length;
  uint8_t columns;
  bool ends_text;
};
struct ExpansionTable {
  Expansion of[256] = {};
  constexpr ExpansionTable() {
    for (int c = 0; c < 256; ++c) of[c] = {{static_cast<char>(c)}, 1, 1, false};
    of[unsigned{'('}] = {{'\\', '0', '5', '0'}, 4, 1, false};
    of[unsigned{')'}] = {{'\\', '0', '5', '1'}, 4, 1, false};
    of[unsigned{'\\'}] = {{'\\', '\\'}, 2, 1, false};
    of[unsigned{'\t'}] = {{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 8, 8, false};
    for (unsigned char c : {'\0', '\n', '\f'}) of[c] = {{}, 0, 0, true};
  }
  constexpr bool plain(unsigned char c) const { return of[c].length == 1 && !of[c].ends_text; }
};
constexpr ExpansionTable kExpansion;

// The most bytes one input byte can become: a tab's spaces.
constexpr size_t kMostBytesPerByte = 8;
// The scan below reads and writes this many bytes at a time, so the line's
// room in the stream has this much to spare.
constexpr size_t kScanStep = 16;

#if defined(__SSE2__)
// The bytes of `v` that are not plain, as a bit mask: those of 12 or less
// (the zero byte, TAB, LF, FF and a few rare controls), the parentheses (40
// and 41) and the backslash.
inline int flagged(__m128i v) {
  const __m128i twelve = _mm_set1_epi8(12);
  const __m128i not_low_bit = _mm_set1_epi8(static_cast<char>(0xfe));
  const __m128i parenthesis = _mm_set1_epi8('(');
  const __m128i backslash = _mm_set1_epi8('\\');
  __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, twelve), twelve);
  __m128i paren = _mm_cmpeq_epi8(_mm_and_si128(v, not_low_bit), parenthesis);
  __m128i slash = _mm_cmpeq_epi8(v, backslash);
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, paren), slash));
}
#endif

// Copies the plain bytes at the start of `from`, at most `room` of them, to
// `to` and returns how many it copied. It may stop early at a control byte
// that needs no special treatment; the caller copies that one itself. It
// may read and write up to kScanStep bytes past `room`.
inline size_t copy_plain(const unsigned char* from, size_t room, char* to) {
#if defined(__SSE2__)
  for (size_t n = 0; n < room; n += kScanStep) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), v);
    int mask = flagged(v);
    if (mask != 0) {
      size_t stop = n + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      return stop < room ? stop : room;
    }
  }
  return room;
#else
  size_t n = 0;
  while (n < room && kExpansion.plain(from[n])) {
    to[n] = static_cast<char>(from[n]);
    ++n;
  }
  return n;
#endif
}

// How a piece ends: with no line, with a counted line, or with the
// uncounted line of a form feed.
enum class LineEnd { none, counted, form_feed };

// Converts the one piece at the start of the window and consumes it. Plain
// bytes are copied in runs that never go past the width, and reaching the
// width cuts the line: the rest of the piece is dropped, its line end and
// any form feed included. The line is escaped straight into the stream's
// buffer, and abandoned there when the piece holds no text at all (it
// began with a zero byte).
void convert_piece(TextInput& input, const char* window, size_t available, long columns,
                   int64_t page_limit, int64_t& page_lines, const PageFragments& fragments,
                   OutputStream& out) {
  const auto* start = reinterpret_cast<const unsigned char*>(window);
  // The piece lies within [start, end): it ends at its LF or at the limit.
  const auto* end = start + (available < kPieceLimit ? available : kPieceLimit);
  const auto* p = start;
  // Where the ignored rest of the piece begins, once a cut, a form feed or
  // a zero byte has ended its text early.
  const unsigned char* rest = nullptr;
  char* line = begin_text_line(out, kMostBytesPerByte * (end - start) + kScanStep);
  char* o = line;
  long left = columns;  // columns still free on the line
  LineEnd ending;
  for (;;) {
    size_t room = static_cast<size_t>(end - p);
    if (static_cast<long>(room) > left) room = static_cast<size_t>(left);
    size_t run = copy_plain(p, room, o);
    p += run;
    o += run;
    left -= static_cast<long>(run);
    if (left <= 0) {
      ending = LineEnd::counted;  // the cut
      rest = p;
      break;
    }
    if (p == end) {
      // No line end: the text so far is a line of its own.
      ending = o > line ? LineEnd::counted : LineEnd::none;
      break;
    }
    const unsigned char c = *p++;
    if (c == '\n') {
      ending = LineEnd::counted;
      break;
    }
    const Expansion& e = kExpansion.of[c];
    if (e.ends_text) {
      // A form feed ends the page; a zero byte only the text, and what
      // came before it is still a line.
      ending = c == '\f' ? LineEnd::form_feed : o > line ? LineEnd::counted : LineEnd::none;
      rest = p;
      break;
    }
    memcpy(o, e.bytes, sizeof e.bytes);
    o += e.length;
    left -= e.columns;
    if (left <= 0) {
      ending = LineEnd::counted;  // the cut, after a tab or an escape
      rest = p;
      break;
    }
  }
  if (rest) {
    const void* lf = memchr(rest, '\n', end - rest);
    p = lf ? static_cast<const unsigned char*>(lf) + 1 : end;
  }
  consume_text(input, p - start);
  if (ending == LineEnd::none) return;
  end_text_line(out, o);
  if (ending == LineEnd::form_feed) {
    // The line before a form feed closes the page uncounted.
    write_page_end(out, fragments);
    write_page_setup(out, fragments);
    page_lines = 0;
  } else if (++page_lines == page_limit) {
    write_page_end(out, fragments);
    write_page_setup(out, fragments);
    page_lines = 0;
  }
}

#if defined(__SSE2__)
// The bulk pass converts whole runs of ordinary lines: lines that end in an
// LF before they reach the width or the piece limit and hold no form feed
// and no zero byte. It goes through the text in blocks of 64 bytes. Each
// block is copied to the output as it is, then every flagged byte in it
// (LF, a parenthesis, a backslash, a control of 12 or less) is written over
// with what it becomes, and the rest of the block is copied again behind
// that. The flagged bytes are handled without a branch on their kind: an LF
// is just a byte that becomes the end of one text line and the "(" of the
// next.
constexpr size_t kBlock = 64;

// What a flagged byte becomes in the bulk pass.
struct alignas(32) BulkStep {
  char bytes[16];    // what it writes; up to 16 bytes are stored
  int16_t length;    // how many of them count
  int16_t columns;   // columns it takes; kHandOver for a byte the bulk pass leaves alone
  int16_t extra;     // columns beyond the byte's own (a tab's 7)
  int16_t keep;      // 0 where the byte ends the line (the column count starts over), else -1
  int16_t line_end;  // 1 for LF
};
static_assert(sizeof(BulkStep) == 32);
// More columns than any line can take before the bulk pass hands it over.
constexpr int16_t kHandOver = 16384;

struct BulkTable {
  BulkStep of[256] = {};
  constexpr BulkTable() {
    for (int c = 0; c < 256; ++c) {
      const Expansion& e = kExpansion.of[c];
      BulkStep& s = of[c];
      for (int i = 0; i < 8; ++i) s.bytes[i] = e.bytes[i];
      s.length = e.length;
      s.columns = e.ends_text ? kHandOver : e.columns;
      s.extra = e.columns > 1 ? e.columns - 1 : 0;
      s.keep = -1;
    }
    constexpr char kNextLine[] = ")newline \r\n(";
    BulkStep& lf = of[unsigned{'\n'}];
    for (size_t i = 0; i + 1 < sizeof kNextLine; ++i) lf.bytes[i] = kNextLine[i];
    lf.length = sizeof kNextLine - 1;
    lf.columns = 0;
    lf.keep = 0;
    lf.line_end = 1;
  }
};
constexpr BulkTable kBulk;

// Where the bulk pass stopped: always at the start of a piece.
struct BulkStop {
  size_t consumed;   // text bytes converted, whole lines only
  char* end;         // end of the output written for them
  bool needs_piece;  // the next piece is for convert_piece
};

// The flagged bytes of the block at `from`, as a bit mask: bit i for byte i.
inline uint64_t flagged_in_block(const unsigned char* from) {
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k));
    mask |= static_cast<uint64_t>(static_cast<unsigned>(flagged(v))) << (16 * k);
  }
  return mask;
}

// Copies the 64 bytes at `from` to `to`.
inline void copy_block(const unsigned char* from, char* to) {
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * k), v);
  }
}

// Converts whole lines from the start of `text` (a piece start; `length`
// bytes and kTextPadding more readable) into `room`, which holds
// `room_size` bytes, until the text or the room runs short or a line needs
// convert_piece. The output for text byte x lies at room + x + shift, where
// shift grows by what each expansion adds.
BulkStop convert_lines(const unsigned char* text, size_t length, char* room, size_t room_size,
                       long columns, int64_t page_limit, int64_t& page_lines,
                       const PageFragments& fragments) {
  const std::string& page_end = fragments.page_end;
  const std::string& page_setup = fragments.page_setup;
  // The most one block can write: every byte an LF that ends a page, and
  // the stores that reach past what counts.
  const size_t block_room = kBlock * (16 + page_end.size() + page_setup.size()) + 2 * kBlock;
  // A line handed over before it reaches the width or the piece limit.
  const long limit = columns < static_cast<long>(kPieceLimit) ? columns : kPieceLimit;
  char* const room_end = room + room_size;
  room[0] = '(';
  size_t shift = 1;
  size_t line_text = 0;  // where the current line starts in the text
  size_t line_out = 1;   // and where its text starts in the room
  long extra = 0;        // its columns beyond its bytes
  int64_t lines = page_lines;
  bool needs_piece = false;
  for (size_t at = 0; at + kBlock <= length && room + at + shift + block_room <= room_end;
       at += kBlock) {
    uint64_t mask = flagged_in_block(text + at);
    copy_block(text + at, room + at + shift);
    while (mask != 0) {
      const size_t x = at + static_cast<size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      const BulkStep& s = kBulk.of[text[x]];
      if (static_cast<long>(x - line_text) + extra + s.columns >= limit) {
        needs_piece = true;
        goto stop;
      }
      memcpy(room + x + shift, s.bytes, sizeof s.bytes);
      shift += static_cast<size_t>(s.length) - 1;
      // At an LF the next line starts behind it; otherwise these stay.
      const size_t starts = 0 - static_cast<size_t>(s.line_end);
      line_text += (x + 1 - line_text) & starts;
      line_out += (x + 1 + shift - line_out) & starts;
      extra = (extra + s.extra) & s.keep;
      lines += s.line_end;
      if (lines == page_limit) {
        // The page is full: its end and the next set-up go before the "(".
        char* o = room + x + shift;
        memcpy(o, page_end.data(), page_end.size());
        o += page_end.size();
        memcpy(o, page_setup.data(), page_setup.size());
        o += page_setup.size();
        *o = '(';
        shift += page_end.size() + page_setup.size();
        line_out += page_end.size() + page_setup.size();
        lines = 0;
      }
      copy_block(text + x + 1, room + x + 1 + shift);
    }
    if (static_cast<long>(at + kBlock - line_text) + extra >= limit) {
      needs_piece = true;
      break;
    }
  }
stop:
  page_lines = lines;
  return BulkStop{line_text, room + line_out - 1, needs_piece};
}

// The bulk pass needs this much text, so that it always gets through at
// least one line before it stops.
constexpr size_t kBulkText = 4096;
#endif

}  // namespace

// Converts the text piece by piece, each piece (an input line, or 1023
// bytes of a longer one) making at most one printed line. Runs of ordinary
// lines go through the bulk pass, all others through convert_piece.
void paginate(TextInput& input, const Layout& layout, const PageFragments& fragments,
              OutputStream& out) {
  const long columns = layout.columns;
  // A page count of 0 or less is never reached: only form feeds end pages.
  const int64_t page_limit = layout.lines_per_page > 0 ? layout.lines_per_page : INT64_MAX;
  int64_t page_lines = 0;
  const char* window;
  size_t available;
  while ((available = text_window(input, &window)) > 0) {
#if defined(__SSE2__)
    if (available >= kBulkText) {
      char* room = reserve_output(out, kOutputReserveLimit);
      BulkStop stop = convert_lines(reinterpret_cast<const unsigned char*>(window), available, room,
                                    kOutputReserveLimit, columns, page_limit, page_lines, fragments);
      consume_text(input, stop.consumed);
      commit_output(out, stop.end);
      // A stop that converted nothing hands the piece over too, so that
      // every round of this loop moves on.
      if (!stop.needs_piece && stop.consumed > 0) continue;
      available = text_window(input, &window);
    }
#endif
    convert_piece(input, window, available, columns, page_limit, page_lines, fragments, out);
  }
  if (page_lines > 0) write_page_end(out, fragments);
}

FileOutcome convert_file(const char* path, const Layout& layout, const PageFragments& fragments,
                         TextInput& input, OutputStream& out) {
  if (!open_text_input(input, path)) {
    std::string message = std::string("** ERROR : Unable to open input file '") + path + "'.";
    report_failure(message.c_str(), errno);
    return FileOutcome::open_failed;
  }
  write_prologue(out, fragments);
  write_page_setup(out, fragments);
  paginate(input, layout, fragments, out);
  if (!close_text_input(input)) {
    std::string message = std::string("** ERROR : Unable to close file '") + path + "'.";
    report_failure(message.c_str(), errno);
    return FileOutcome::close_failed;
  }
  return FileOutcome::converted;
}

}  // namespace varendil
