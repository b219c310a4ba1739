#include "postscript/paginator.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace varendil {

namespace {

// The bytes that a piece cannot copy as they are: the zero byte, TAB, LF,
// FF, and what a PostScript string must escape.
struct SpecialBytes {
  bool table[256] = {};
  constexpr SpecialBytes() {
    for (unsigned char c : {'\0', '\t', '\n', '\f', '(', ')', '\\'}) table[c] = true;
  }
};
constexpr SpecialBytes kSpecial;

// A tab prints as this many spaces, wherever it stands.
constexpr long kTabSpaces = 8;
// The most bytes one input byte can become: a tab's spaces.
constexpr size_t kMostBytesPerByte = kTabSpaces;

// How a piece ends: still being read, with no line, with a counted line,
// or with the uncounted line of a form feed.
enum class LineEnd { open, none, counted, form_feed };

}  // namespace

// Each piece (an input line, or 1023 bytes of a longer one) makes at most
// one printed line. Plain bytes are copied in runs; a run never goes past
// the width, and reaching the width cuts the line: the rest of the piece is
// dropped, its line end and any form feed included. The line is escaped
// straight into the stream's buffer, and abandoned there when the piece
// holds no text at all (it began with a zero byte).
void paginate(TextInput& input, const Layout& layout, const PageFragments& fragments,
              OutputStream& out) {
  const long columns = layout.columns;
  int64_t page_lines = 0;
  const char* piece;
  size_t length;
  while ((length = read_piece(input, &piece)) > 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece);
    const auto* end = p + length;
    char* line = begin_text_line(out, kMostBytesPerByte * length);
    char* o = line;
    long visible = 0;
    LineEnd ending = LineEnd::open;
    while (ending == LineEnd::open) {
      const auto* stop = end - p > columns - visible ? p + (columns - visible) : end;
      const auto* q = p;
      while (q < stop && !kSpecial.table[*q]) ++q;
      memcpy(o, p, q - p);
      o += q - p;
      visible += q - p;
      p = q;
      if (visible >= columns) {
        ending = LineEnd::counted;  // the cut
        break;
      }
      if (p == end) {
        // No line end: the text so far is a line of its own.
        ending = o > line ? LineEnd::counted : LineEnd::none;
        break;
      }
      switch (*p++) {
        case '\n':
          ending = LineEnd::counted;
          break;
        case '\0':
          // The piece ends here; what came before it is still a line.
          ending = o > line ? LineEnd::counted : LineEnd::none;
          break;
        case '\f':
          ending = LineEnd::form_feed;
          break;
        case '\t':
          memset(o, ' ', kTabSpaces);
          o += kTabSpaces;
          visible += kTabSpaces;
          break;
        case '(':
          memcpy(o, "\\050", 4);
          o += 4;
          ++visible;
          break;
        case ')':
          memcpy(o, "\\051", 4);
          o += 4;
          ++visible;
          break;
        case '\\':
          o[0] = o[1] = '\\';
          o += 2;
          ++visible;
          break;
      }
      if (ending == LineEnd::open && visible >= columns) {
        ending = LineEnd::counted;  // the cut, after a tab or an escape
      }
    }
    if (ending == LineEnd::none) continue;
    end_text_line(out, o);
    if (ending == LineEnd::form_feed) {
      // The line before a form feed closes the page uncounted.
      write_page_end(out);
      write_page_setup(out, fragments);
      page_lines = 0;
    } else if (++page_lines == layout.lines_per_page) {
      write_page_end(out);
      write_page_setup(out, fragments);
      page_lines = 0;
    }
  }
  if (page_lines > 0) write_page_end(out);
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
