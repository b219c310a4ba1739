#include "postscript/paginator.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/messages.h"

// The scan for the next special byte looks at 32 bytes at a time where the
// processor has SSE2, unless the build asks for the portable scan only
// (-DVARENDIL_SCALAR=ON).
#if defined(__SSE2__) && !defined(VARENDIL_SCALAR)
#define VARENDIL_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace varendil {

namespace {

// A byte is special when it cannot go into a line's string as it is, or
// when it shapes the text: every control byte (the zero byte, TAB, LF and
// FF among them), the parentheses, the backslash, DEL and every byte of 128
// or more. Between two special bytes the text is copied as it stands. The
// portable scan looks them up in this table.
#if !defined(VARENDIL_SSE2_SCAN)
struct SpecialTable {
  bool of[256] = {};
  constexpr SpecialTable() {
    for (int c = 0; c < 256; ++c) of[c] = c < 32 || c >= 127 || c == '(' || c == ')' || c == '\\';
  }
};
constexpr SpecialTable kSpecial;
#endif

// Returns the first special byte in [p, end), or `end` when there is none.
// The SSE2 scan reads up to 31 bytes past `end` (the input window has
// kTextPadding bytes to spare there).
inline const unsigned char* next_special(const unsigned char* p, const unsigned char* end) {
#if defined(VARENDIL_SSE2_SCAN)
  // Signed, the bytes below 32 and those of 128 or more are all below 32.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i not_low_bit = _mm_set1_epi8(static_cast<char>(0xfe));
  const __m128i parenthesis = _mm_set1_epi8('(');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i del = _mm_set1_epi8(127);
  auto flagged = [&](const unsigned char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_cmplt_epi8(v, space);
    const __m128i paren = _mm_cmpeq_epi8(_mm_and_si128(v, not_low_bit), parenthesis);
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, del));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, paren), other)));
  };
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
  while (p < end && !kSpecial.of[*p]) ++p;
  return p;
#endif
}

// Copies `n` bytes from `from` to `to`, 16 at a time and at least 32: it
// may read and write up to 31 bytes past them (the window and the room have
// them to spare).
inline void copy_span(char* to, const unsigned char* from, size_t n) {
  memcpy(to, from, 16);
  memcpy(to + 16, from + 16, 16);
  for (size_t i = 32; i < n; i += 16) memcpy(to + i, from + i, 16);
}

// What a special byte that stays in the line's string becomes there: a
// parenthesis or a backslash its escape, a control byte its octal escape,
// any other byte itself. Each is padded to 4 bytes, so that one store puts
// any of them.
struct Escape {
  char bytes[4];
  size_t length;
};
struct EscapeTable {
  Escape of[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 256; ++c) of[c] = {{static_cast<char>(c)}, 1};
    set('(', kEscapedOpen);
    set(')', kEscapedClose);
    set('\\', kEscapedBackslash);
    for (int c = 0; c < 256; ++c) {
      if (is_escaped_control(static_cast<unsigned char>(c))) {
        const std::array<char, 4> octal = octal_escape(static_cast<unsigned char>(c));
        set(static_cast<unsigned char>(c), std::string_view(octal.data(), octal.size()));
      }
    }
  }
  constexpr void set(unsigned char c, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) of[c].bytes[i] = text[i];
    of[c].length = text.size();
  }
};
constexpr EscapeTable kEscapes;

// Puts what `c` becomes in the string at `o` and returns the end of it.
inline char* put_escape(char* o, unsigned char c) {
  memcpy(o, kEscapes.of[c].bytes, 4);
  return o + kEscapes.of[c].length;
}

// Puts `text` at `o` and returns the end of it.
inline char* put(char* o, std::string_view text) {
  memcpy(o, text.data(), text.size());
  return o + text.size();
}

}  // namespace

// Converts the text piece by piece, each piece (an input line, or 1023
// bytes of a longer one) making at most one printed line. One loop: find
// the next special byte, copy the text before it (as far as the width
// allows), then act on that byte. The lines are written straight into the
// stream's buffer. Each piece's line is begun there before its first byte
// is seen, with the page comment and set-up in front when it would be its
// page's first line, and taken back when the piece prints nothing (it
// begins with a zero byte, or the text ends): a page is set up only for a
// line it prints, and no set-up is left open behind the last page.
void paginate(TextInput& input, const Layout& layout, const PageFragments& fragments,
              StreamState& state, OutputStream& out) {
  const long columns = layout.columns;
  // A page count of 0 or less is never reached: only form feeds end pages.
  const int64_t page_limit = layout.lines_per_page > 0 ? layout.lines_per_page : INT64_MAX;
  // The room a piece needs: every byte a tab's 8 spaces, the line's end, a
  // page end, a page comment and set-up and the next line's start, and the
  // copy's overrun.
  const size_t piece_room = 8 * kPieceLimit + 64 + kLineEnd.size() + fragments.page_end.size() +
                            kPageCommentLimit + fragments.page_setup.size() + kLineStart.size();

  // Where the loop writes: from o on in the stream's buffer, up to
  // room_end.
  char* o = reserve_output(out, kOutputReserveLimit);
  char* room_end = o + kOutputReserveLimit;
  const char* window = nullptr;
  size_t available = text_window(input, &window);
  const auto* p = reinterpret_cast<const unsigned char*>(window);
  const unsigned char* end = p + available;

  int64_t page_lines = 0;
  int64_t pages = state.pages;  // pages begun in the whole stream
  bool page_open = false;       // the page has its set-up and a line
  bool line_opens_page = false; // the line begun is its page's first
  // The piece: [piece_start, piece_end). Every byte of it so far took one
  // column, and `extra` more columns were taken (a tab's 7 beyond its own).
  const unsigned char* piece_start = p;
  const unsigned char* piece_end = p;
  long extra = 0;
  // Where the piece reaches the width, or its end if it comes first.
  const unsigned char* limit = p;
  char* line_start = o;  // where the line's kLineStart begins
  char* text_start = o;  // where its text begins: none yet while o is here

  auto end_page = [&] {
    o = put(o, fragments.page_end);
    page_lines = 0;
    page_open = false;
  };
  // Writes the line's end: the line is part of its page now.
  auto end_line = [&] {
    o = put(o, kLineEnd);
    if (line_opens_page) {
      ++pages;
      page_open = true;
      line_opens_page = false;
    }
  };
  // Writes the line's end and counts it; a full page ends.
  auto end_counted_line = [&] {
    end_line();
    if (++page_lines == page_limit) end_page();
  };
  // Ends the piece's text: a line if it has text, nothing otherwise.
  auto end_pending_line = [&] {
    if (o > text_start) {
      end_counted_line();
    } else {
      o = line_start;
    }
  };
  // Skips the rest of the piece, through its line end.
  auto drop_rest = [&] {
    const void* lf = memchr(p, '\n', static_cast<size_t>(piece_end - p));
    p = lf ? static_cast<const unsigned char*>(lf) + 1 : piece_end;
  };
  // Sets `limit` from the columns taken so far.
  auto set_limit = [&] {
    const long left = columns - extra - (p - piece_start);
    limit = left <= 0 ? p : piece_end - p > left ? p + left : piece_end;
  };
  // Begins the next piece at p and its line; false once the text has
  // ended. The piece lies whole in the window, which is refilled when less
  // than a piece is left, and its line has room enough.
  auto start_piece = [&] {
    if (static_cast<size_t>(end - p) < kPieceLimit) {
      consume_text(input, static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(window)));
      available = text_window(input, &window);
      p = reinterpret_cast<const unsigned char*>(window);
      end = p + available;
    }
    if (static_cast<size_t>(room_end - o) < piece_room) {
      commit_output(out, o);
      o = reserve_output(out, kOutputReserveLimit);
      room_end = o + kOutputReserveLimit;
    }
    piece_start = p;
    piece_end = static_cast<size_t>(end - p) < kPieceLimit ? end : p + kPieceLimit;
    extra = 0;
    set_limit();
    line_start = o;
    line_opens_page = !page_open;
    if (line_opens_page) {
      o = put_page_comment(o, pages + 1);
      o = put(o, fragments.page_setup);
    }
    o = put(o, kLineStart);
    text_start = o;
    return p < end;
  };

  bool more = start_piece();
  while (more) {
    // The text up to the next special byte, as far as the width allows.
    const unsigned char* special = next_special(p, limit);
    const size_t n = static_cast<size_t>(special - p);
    copy_span(o, p, n);
    o += n;
    p = special;
    if (p == limit) {
      if (limit == piece_end && (p - piece_start) + extra < columns) {
        // A piece without a line end: its text is a line of its own.
        end_pending_line();
      } else {
        // The cut: the line ends at the width, the rest of the piece goes.
        end_counted_line();
        drop_rest();
      }
      more = start_piece();
      continue;
    }
    const unsigned char c = *p++;
    switch (c) {
      case '\n':
        end_counted_line();
        more = start_piece();
        break;
      case '\f':
        // The line before a form feed closes the page uncounted, and the
        // rest of the piece goes.
        end_line();
        end_page();
        drop_rest();
        more = start_piece();
        break;
      case '\0':
        // A zero byte ends the text; what came before it is still a line.
        end_pending_line();
        drop_rest();
        more = start_piece();
        break;
      case '\t':
        // 8 spaces, whatever the column; one that reaches or crosses the
        // width keeps them all and cuts the line.
        o = put(o, "        ");
        extra += 7;
        set_limit();
        break;
      case '(':
      case ')':
      case '\\':
        // A parenthesis or a backslash: its escape.
      default:
        // Any other control byte and DEL: its octal escape; the bytes of
        // 128 or more: as they are.
        o = put_escape(o, c);
        break;
    }
  }
  // The text has ended: the line begun for it holds nothing.
  o = line_start;
  if (page_open) o = put(o, fragments.page_end);
  commit_output(out, o);
  state.pages = pages;
}

FileOutcome convert_file(const char* path, const Layout& layout, const PageFragments& fragments,
                         StreamState& state, TextInput& input, OutputStream& out) {
  if (!open_text_input(input, path)) {
    std::string message = std::string("** ERROR : Unable to open input file '") + path + "'.";
    report_failure(message.c_str(), errno);
    return FileOutcome::open_failed;
  }
  write_prologue(out, fragments, state);
  paginate(input, layout, fragments, state, out);
  if (!close_text_input(input)) {
    std::string message = std::string("** ERROR : Unable to close file '") + path + "'.";
    report_failure(message.c_str(), errno);
    return FileOutcome::close_failed;
  }
  return FileOutcome::converted;
}

}  // namespace varendil
