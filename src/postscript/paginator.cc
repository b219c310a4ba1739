#include "postscript/paginator.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console.h"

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

// Copies the plain bytes at the start of `from`, at most `room` of them, to
// `to` and returns how many it copied. It may stop early at a control byte
// that needs no special treatment; the caller copies that one itself. It
// may read and write up to kScanStep bytes past `room`.
inline size_t copy_plain(const unsigned char* from, size_t room, char* to) {
#if defined(__SSE2__)
  // A byte is flagged when it is 12 or less (the zero byte, TAB, LF, FF and
  // a few rare controls), a parenthesis (40 or 41) or a backslash.
  const __m128i twelve = _mm_set1_epi8(12);
  const __m128i not_low_bit = _mm_set1_epi8(static_cast<char>(0xfe));
  const __m128i parenthesis = _mm_set1_epi8('(');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (size_t n = 0; n < room; n += kScanStep) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), v);
    __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, twelve), twelve);
    __m128i paren = _mm_cmpeq_epi8(_mm_and_si128(v, not_low_bit), parenthesis);
    __m128i slash = _mm_cmpeq_epi8(v, backslash);
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, paren), slash));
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

}  // namespace

// Each piece (an input line, or 1023 bytes of a longer one) makes at most
// one printed line. Plain bytes are copied in runs that never go past the
// width, and reaching the width cuts the line: the rest of the piece is
// dropped, its line end and any form feed included. The line is escaped
// straight into the stream's buffer, and abandoned there when the piece
// holds no text at all (it began with a zero byte).
void paginate(TextInput& input, const Layout& layout, const PageFragments& fragments,
              OutputStream& out) {
  const long columns = layout.columns;
  int64_t page_lines = 0;
  const char* window;
  size_t available;
  while ((available = text_window(input, &window)) > 0) {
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
    if (ending == LineEnd::none) continue;
    end_text_line(out, o);
    if (ending == LineEnd::form_feed) {
      // The line before a form feed closes the page uncounted.
      write_page_end(out, fragments);
      write_page_setup(out, fragments);
      page_lines = 0;
    } else if (++page_lines == layout.lines_per_page) {
      write_page_end(out, fragments);
      write_page_setup(out, fragments);
      page_lines = 0;
    }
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
