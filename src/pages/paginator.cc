// SPDX-License-Identifier: MIT
#include "pages/paginator.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "io/messages.h"
#include "text/characters.h"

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

// Copies `n` bytes from `from` to `to`, 16 at a time and at least 64 (most
// spans are shorter, so the loop is rarely needed): it may read and write
// up to 63 bytes past them (the window and the room have them to spare).
inline void copy_span(char* to, const unsigned char* from, size_t n) {
  for (size_t i = 0; i < 64; i += 16) memcpy(to + i, from + i, 16);
  for (size_t i = 64; i < n; i += 16) memcpy(to + i, from + i, 16);
}

// What a special byte that stays in the line's string becomes there: a
// parenthesis or a backslash its escape, a control byte its octal escape,
// any other byte itself. Each is padded to 4 bytes, so that one store puts
// any of them.
struct alignas(8) Escape {
  char bytes[4];
  uint8_t length;
  bool shapes;  // the byte shapes the text (zero, TAB, LF, FF) or begins a character
};
struct EscapeTable {
  Escape of[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 256; ++c) of[c] = {{static_cast<char>(c)}, 1, c >= 0x80};
    for (unsigned char c : {'\0', '\t', '\n', '\f'}) of[c].shapes = true;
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
    of[c].length = static_cast<uint8_t>(text.size());
  }
};
constexpr EscapeTable kEscapes;

// Puts what `c` becomes in the string at `o` and returns the end of it.
inline char* put_escape(char* o, unsigned char c) {
  memcpy(o, kEscapes.of[c].bytes, 4);
  return o + kEscapes.of[c].length;
}

// Where escapes come thick, scanning for each of them costs more than
// taking the bytes one at a time. This copies the text from `p` on, byte
// by byte, each as the escape table has it (plain bytes, parentheses,
// backslashes and control bytes: one column each), up to `limit` or the
// first byte that shapes the text, and hands back to the scan after
// kPlainRun plain bytes in a row. Returns the end of what it put at `o`;
// `p` moves on past what it took.
constexpr int kPlainRun = 4;
inline char* copy_dense(char* o, const unsigned char*& p, const unsigned char* limit) {
  for (int plain = 0; p < limit && plain < kPlainRun; ++p) {
    const Escape& e = kEscapes.of[*p];
    if (e.shapes) break;
    memcpy(o, e.bytes, 4);
    o += e.length;
    plain = e.length == 1 ? plain + 1 : 0;
  }
  return o;
}

// Puts `text` at `o` and returns the end of it.
inline char* put(char* o, std::string_view text) {
  memcpy(o, text.data(), text.size());
  return o + text.size();
}

}  // namespace

// Converts the text line by line: a line of any length is one printed
// line, cut at the width. One loop: find the next special byte, copy the
// text before it (as far as the width allows), then act on that byte. The
// lines are written straight into the stream's buffer. Each line is begun
// there before its first byte is seen, with the page comment and set-up in
// front when it would be its page's first line, and taken back when it
// prints nothing (it begins with a zero byte, the text ends, or a form
// feed's rest of the line is empty): a page is set up only for a line it
// prints, and no set-up is left open behind the last page.
void paginate(TextInput& input, const Layout& layout, const PageFragments& fragments,
              StreamState& state, OutputStream& out) {
  const ptrdiff_t columns = layout.columns;
  // When not even one line fits, a page ends after every line.
  const int64_t page_limit = layout.lines_per_page > 0 ? layout.lines_per_page : 1;
  // What the room keeps free behind the text: a line's end, a page end, a
  // page comment and set-up and the next line's start, and the copy's
  // overrun.
  const size_t spare = 64 + kLineEnd.size() + fragments.page_end.size() + kPageCommentLimit +
                       fragments.page_setup.size() + kLineStart.size();
  // The room a line starts with: enough for all its text (a column takes
  // at most 4 bytes, a tab 7 columns more) where the width allows, else a
  // part of it, and the room is made anew as the text fills it.
  const size_t whole_line = 4 * static_cast<size_t>(columns) + 64;
  const bool line_fits_room = whole_line <= kOutputReserveLimit / 2;
  const ptrdiff_t line_room = static_cast<ptrdiff_t>(line_fits_room ? whole_line : 4096);

  // Where the loop writes: from o on in the stream's buffer; the text of a
  // line stays before room_end, and `spare` bytes follow it.
  char* o = reserve_output(out, kOutputReserveLimit);
  char* room_end = o + kOutputReserveLimit - spare;
  const char* window = nullptr;
  size_t available = text_window(input, &window);
  const auto* p = reinterpret_cast<const unsigned char*>(window);
  const unsigned char* end = p + available;

  int64_t page_lines = 0;
  int64_t pages = state.pages;   // pages begun in the whole stream
  bool page_open = false;        // the page has its set-up and a line
  bool line_opens_page = false;  // the line begun is its page's first
  bool after_form_feed = false;  // the line begun is the rest of a form feed's
  // Every byte of the line since `origin` took one column, and `extra`
  // more columns were taken before it and by tabs.
  const unsigned char* origin = p;
  ptrdiff_t extra = 0;
  // Where the scan stops: the end of the window, the width, or the room.
  const unsigned char* limit = p;
  char* line_start = o;  // where the line's kLineStart begins
  char* text_start = o;  // where its text begins: none yet while o is here

  auto column = [&] { return extra + (p - origin); };
  // Sets `limit`: the window's end, or where the line reaches the width,
  // or where its text could fill the room (a byte becomes at most a tab's
  // 8 spaces), whichever comes first.
  auto set_limit = [&] {
    ptrdiff_t most = columns - column();
    if (!line_fits_room) {
      const ptrdiff_t room = (room_end - o) / 8;
      if (room < most) most = room;
    }
    limit = most <= 0 ? p : end - p > most ? p + most : end;
  };
  // Reads on: the window moves on past p. False once the text has ended.
  auto refill = [&] {
    extra = column();
    consume_text(input, static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(window)));
    available = text_window(input, &window);
    p = reinterpret_cast<const unsigned char*>(window);
    end = p + available;
    origin = p;
    return p < end;
  };
  // Makes room, which only a line wider than the room needs: what is
  // written is part of the stream, but for a line that has no text yet,
  // which moves along with the room whole, and the last byte of a line's
  // text, which a combining mark may still compose with. The line then
  // starts, as far as the loop can see, at that byte.
  auto make_room = [&] {
    const bool has_text = o > text_start;
    char* keep = has_text ? o - 1 : line_start;
    const size_t pending = static_cast<size_t>(o - keep);
    commit_output(out, keep);
    char* room = reserve_output(out, kOutputReserveLimit);
    memmove(room, keep, pending);
    if (has_text) {
      line_start = text_start = room;
    } else {
      line_start = room;
      text_start = room + (text_start - keep);
    }
    o = room + pending;
    room_end = room + kOutputReserveLimit - spare;
  };
  // Begins a line at p: its page's comment and set-up if it is the first.
  auto start_line = [&]() __attribute__((always_inline)) {
    // Reading on while a little text is left, rather than once none is,
    // keeps the reads from landing at the front of the input buffer, where
    // the kernel's copy into it measured half as slow again.
    if (static_cast<size_t>(end - p) < kPieceLimit && p < end) refill();
    if (room_end - o < line_room) make_room();
    line_start = o;
    after_form_feed = false;
    line_opens_page = !page_open;
    if (line_opens_page) {
      o = put_page_comment(o, pages + 1);
      o = put(o, fragments.page_setup);
    }
    o = put(o, kLineStart);
    text_start = o;
    origin = p;
    extra = 0;
    set_limit();
  };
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
  // Ends the line's text: a line if it has text, nothing otherwise.
  auto end_pending_line = [&] {
    if (o > text_start) {
      end_counted_line();
    } else {
      o = line_start;
    }
  };
  // A combining mark: it composes with the line's last character into one
  // that Courier has, or is dropped. Only an ASCII letter composes, and one
  // stands last in the line's text only as itself, never as the end of an
  // escape.
  auto compose_mark = [&](uint8_t mark) {
    if (o == text_start) return;
    if (const uint8_t composed = compose(static_cast<uint8_t>(o[-1]), mark)) {
      o[-1] = static_cast<char>(composed);
    }
  };
  // Skips the rest of the line, through its line end; false once the text
  // has ended.
  auto drop_rest = [&] {
    for (;;) {
      const void* lf = memchr(p, '\n', static_cast<size_t>(end - p));
      if (lf) {
        p = static_cast<const unsigned char*>(lf) + 1;
        return true;
      }
      p = end;
      if (!refill()) return false;
    }
  };

  bool more = p < end;
  start_line();
  while (more) {
    // The text up to the next special byte, as far as the width allows.
    const unsigned char* special = next_special(p, limit);
    const size_t n = static_cast<size_t>(special - p);
    copy_span(o, p, n);
    o += n;
    p = special;
    if (p == limit) {
      if (column() >= columns) {
        // The line is full, but the combining marks right after its last
        // character still belong to it: read on to see them.
        if (p == end) {
          more = refill();
          set_limit();
          continue;
        }
        if (may_begin_mark(*p)) {
          const Character mark = decode_character(p, end, !input.at_end);
          if (mark.kind == CharacterKind::need_more) {
            more = refill();
            set_limit();
            continue;
          }
          if (mark.kind == CharacterKind::mark) {
            compose_mark(mark.byte);
            p += mark.length;
            extra -= mark.length;
            set_limit();
            continue;
          }
        }
        // The cut: the line ends at the width, the rest of it goes.
        end_counted_line();
        more = drop_rest();
        start_line();
      } else if (p == end) {
        // The window ends inside the line: read on.
        more = refill();
        set_limit();
      } else {
        make_room();
        set_limit();
      }
      continue;
    }
    const unsigned char c = *p++;
    switch (c) {
      case '\n':
        // The rest of a form feed's line prints nothing when it is empty.
        if (after_form_feed && o == text_start) {
          o = line_start;
        } else {
          end_counted_line();
        }
        start_line();
        break;
      case '\f':
        // The line before a form feed closes the page uncounted; the rest
        // of its line begins the next page.
        end_line();
        end_page();
        start_line();
        after_form_feed = true;
        break;
      case '\0':
        // A zero byte ends the text; what came before it is still a line.
        end_pending_line();
        more = drop_rest();
        start_line();
        break;
      case '\t': {
        // To the next tab stop, every 8 columns; one that reaches or
        // crosses the width keeps its spaces and cuts the line.
        const ptrdiff_t spaces = 8 - (column() - 1) % 8;
        o = put(o, "        ") - (8 - spaces);
        extra += spaces - 1;
        set_limit();
        break;
      }
      case '(':
      case ')':
      case '\\':
        // A parenthesis or a backslash: its escape.
      default: {
        // Any other control byte and DEL: its octal escape. More escapes
        // tend to follow.
        if (c < 0x80) {
          o = put_escape(o, c);
          o = copy_dense(o, p, limit);
          break;
        }
        // A byte of 128 or more begins a character of one to four bytes,
        // which takes one column or none.
        const Character ch = decode_character(p - 1, end, !input.at_end);
        if (ch.kind == CharacterKind::need_more) {
          // Its sequence goes on in the next block of the text.
          --p;
          more = refill();
          set_limit();
          break;
        }
        p += ch.length - 1;
        if (ch.kind == CharacterKind::printed || ch.kind == CharacterKind::beyond) {
          *o++ = static_cast<char>(ch.byte);
          extra -= ch.length - 1;
        } else {
          if (ch.kind == CharacterKind::mark) compose_mark(ch.byte);
          extra -= ch.length;
        }
        set_limit();
        break;
      }
    }
  }
  // The text has ended: the line begun holds what is left.
  end_pending_line();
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
