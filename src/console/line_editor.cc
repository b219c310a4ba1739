// SPDX-License-Identifier: MIT
#include "console/line_editor.h"

#include <algorithm>

#include "text/character_width.h"
#include "keys/key_codes.h"
#include "text/utf8.h"

namespace varendil {

namespace {

// The editor's key codes: a character code, or the negated scan code of an
// extended key.
enum Key {
  kEnter = kKeyEnter,
  kBackspace = kKeyBackspace,
  kEscape = kKeyEsc,
  kF5 = -kScanF5,
  kHome = -kScanHome,
  kLeft = -kScanLeft,
  kRight = -kScanRight,
  kEnd = -kScanEnd,
  kDelete = -kScanDelete,
};

// Where the line stands on the screen.
struct Row {
  size_t start = 0;  // the column where the line begins
  size_t room = 0;   // the columns the line may show; 0: as many as it needs
  bool own_row = false;  // the line has the row below the prompt to itself
  bool operator==(const Row&) const = default;
};

// The place of the line in a row `width` columns wide (0: not known) after
// a prompt of `prompt_columns`. The last column is never written: there a
// terminal waits to wrap, and its cursor no longer moves as counted.
Row row_for(int width, size_t prompt_columns) {
  Row row;
  row.start = prompt_columns;
  if (width < 2) return row;
  size_t usable = static_cast<size_t>(width) - 1;
  if (usable >= prompt_columns + kLeastRoom) {
    row.room = usable - prompt_columns;
  } else {
    row.start = 0;
    row.room = usable;
    row.own_row = true;
  }
  return row;
}

// The columns `text` takes: one for every character, and one for every
// byte that starts none, as a terminal shows it.
size_t columns_of(const std::string& text) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t columns = 0;
  for (size_t at = 0; at < text.size(); ++columns) {
    char32_t c;
    size_t length = decode_utf8(bytes + at, text.size() - at, c);
    at += length > 0 ? length : 1;
  }
  return columns;
}

// One edit: the line, the cursor in it, and what the row shows of it.
struct Editor {
  FILE* echo;
  const std::string& prompt;
  Row row;
  std::u32string text;   // the line
  size_t cursor = 0;     // the characters left of the cursor
  size_t first = 0;      // the first character the row shows
  std::u32string shown;  // what the row shows from its start column on
  size_t at = 0;         // the console cursor's column, counted from the start

  std::string tail() const { return utf8_of(text.substr(cursor)); }
  // Whether a line of `length` fits in the row with the present one, so
  // that the echo of the key is the plain one, without scrolling.
  bool plain(size_t length) const {
    return row.room == 0 || (text.size() <= row.room && length <= row.room);
  }
  // After a plain echo the row shows the whole line.
  void shown_whole() {
    first = 0;
    shown = text;
    at = cursor;
  }
};

// The console cursor's moves along its row, the only escape sequences the
// echo writes: `count` columns left or right, or one column in the short
// form that the arrow keys and the blanking use.
void cursor_left(FILE* echo, size_t count) {
  fprintf(echo, "%c[%dD", kKeyEsc, static_cast<int>(count));
}
void cursor_right(FILE* echo, size_t count) {
  fprintf(echo, "%c[%dC", kKeyEsc, static_cast<int>(count));
}
void step_left(FILE* echo) { fprintf(echo, "%c[D", kKeyEsc); }
void step_right(FILE* echo) { fprintf(echo, "%c[C", kKeyEsc); }

// Moves the console cursor along its row from column `from` to `to`.
void move_cursor(FILE* echo, size_t from, size_t to) {
  if (to < from) cursor_left(echo, from - to);
  if (to > from) cursor_right(echo, to - from);
}

// Chooses the first character to show, scrolling as little as keeps the
// cursor, and the character under it, within the row, and showing as much
// of the line as the row holds.
void scroll(Editor& e) {
  const size_t room = e.row.room, length = e.text.size();
  if (room == 0) {
    e.first = 0;
    return;
  }
  if (e.cursor < e.first) e.first = e.cursor;
  size_t reach = e.cursor == length ? room : room - 1;
  if (e.cursor - e.first > reach) e.first = e.cursor - reach;
  e.first = std::min(e.first, length > room ? length - room : 0);
}

// What the row should show: the line from its first shown character on, as
// much as the row holds.
std::u32string window(const Editor& e) {
  size_t count = e.text.size() - e.first;
  if (e.row.room != 0) count = std::min(count, e.row.room);
  return e.text.substr(e.first, count);
}

// What column `i` of the line's part of the row holds: a space past its end.
char32_t cell(const std::u32string& cells, size_t i) { return i < cells.size() ? cells[i] : U' '; }

// Brings the row in step with the line after a key that scrolls it or that
// changes it while it does not fit: rewrites only the columns that differ
// (a column no longer used becomes a space), then puts the console cursor
// at the cursor.
void paint(Editor& e) {
  scroll(e);
  std::u32string want = window(e);
  size_t from = 0, to = std::max(want.size(), e.shown.size());
  while (from < to && cell(want, from) == cell(e.shown, from)) ++from;
  while (to > from && cell(want, to - 1) == cell(e.shown, to - 1)) --to;
  if (from < to) {
    move_cursor(e.echo, e.at, from);
    std::string cells;
    for (size_t i = from; i < to; ++i) append_utf8(cells, cell(want, i));
    fputs(cells.c_str(), e.echo);
    e.at = to;
  }
  move_cursor(e.echo, e.at, e.cursor - e.first);
  e.at = e.cursor - e.first;
  e.shown = want;
}

// Draws the line again from the start of the row: after a stop (the screen
// may have been used meanwhile) and after a change of the row's width (the
// terminal may have cut or moved what it showed). `with_prompt` writes the
// prompt first, on the row where the line begins or above it. What the row
// showed beyond the new line becomes spaces, up to its last column; the
// cursor is then placed from the row's start, since after writing the last
// column a terminal's cursor no longer moves as counted.
void redraw(Editor& e, const Row& before, bool with_prompt, int width) {
  fputc('\r', e.echo);
  if (with_prompt) {
    fputs(e.prompt.c_str(), e.echo);
    if (e.row.own_row) fputs("\r\n", e.echo);
  } else {
    move_cursor(e.echo, 0, e.row.start);
  }
  scroll(e);
  std::u32string want = window(e);
  size_t end = before.start + e.shown.size();  // the columns the row showed
  if (width > 0) end = std::min(end, static_cast<size_t>(width));
  size_t written = e.row.start + want.size();
  std::string cells = utf8_of(want);
  if (end > written) cells.append(end - written, ' ');
  fputs(cells.c_str(), e.echo);
  size_t target = e.row.start + e.cursor - e.first;
  if (width > 0 && end >= static_cast<size_t>(width)) {
    fputc('\r', e.echo);
    move_cursor(e.echo, 0, target);
  } else {
    move_cursor(e.echo, std::max(end, written), target);
  }
  e.shown = want;
  e.at = e.cursor - e.first;
}

// Blanks the line on the screen: moves to its end, then steps back over it
// writing a space in every column. The console cursor ends where the input
// began.
void blank_line(Editor& e) {
  if (e.cursor < e.text.size()) cursor_right(e.echo, e.text.size() - e.cursor);
  for (size_t i = e.text.size(); i > 0; --i) {
    step_left(e.echo);
    fputc(' ', e.echo);
    step_left(e.echo);
  }
}

// Empties the line: blanked column by column while it fits, painted when it
// was scrolled.
void clear_line(Editor& e) {
  bool plain = e.plain(0);
  if (plain) blank_line(e);
  e.text.clear();
  e.cursor = 0;
  if (plain) {
    e.shown_whole();
  } else {
    paint(e);
  }
}

// How a cursor key moves the console cursor while the line fits in its
// row: the arrows step a column, Home and End jump by a count.
enum class Jump { step, count };

// Moves the cursor within the line to `target`, for every cursor key: by
// moving the console cursor while the line fits in its row, else by
// painting the part of the row that changes.
void move_to(Editor& e, size_t target, Jump jump) {
  if (target == e.cursor) return;
  if (!e.plain(e.text.size())) {
    e.cursor = target;
    paint(e);
    return;
  }
  if (target < e.cursor) {
    if (jump == Jump::step) step_left(e.echo);
    else cursor_left(e.echo, e.cursor - target);
  } else {
    if (jump == Jump::step) step_right(e.echo);
    else cursor_right(e.echo, target - e.cursor);
  }
  e.cursor = target;
  e.shown_whole();
}

// Backspace: removes the character left of the cursor. While the line
// fits, the echo steps back, writes the rest of the line and a space over
// its last column, and steps back over them.
void erase_before_cursor(Editor& e) {
  if (e.cursor == 0) return;
  if (!e.plain(e.text.size() - 1)) {
    e.text.erase(--e.cursor, 1);
    paint(e);
    return;
  }
  step_left(e.echo);
  fprintf(e.echo, "%s ", e.tail().c_str());
  cursor_left(e.echo, e.text.size() - e.cursor + 1);
  e.text.erase(--e.cursor, 1);
  e.shown_whole();
}

// Del: removes the character under the cursor, echoed as Backspace's is
// but without the step back.
void erase_at_cursor(Editor& e) {
  if (e.cursor == e.text.size()) return;
  const bool plain = e.plain(e.text.size() - 1);
  e.text.erase(e.cursor, 1);
  if (!plain) {
    paint(e);
    return;
  }
  fprintf(e.echo, "%s ", e.tail().c_str());
  cursor_left(e.echo, e.text.size() - e.cursor + 1);
  e.shown_whole();
}

// The character that `key` types: printable ASCII, or a character beyond
// it that takes one column; 0 for any other key.
char32_t typed_character(int key) {
  if (key >= 32 && key <= 126) return static_cast<char32_t>(key);
  if (key >= kCharacterKeyBase && takes_one_column(static_cast<char32_t>(key - kCharacterKeyBase))) {
    return static_cast<char32_t>(key - kCharacterKeyBase);
  }
  return 0;
}

// Inserts `c` at the cursor while the line has room. While the line fits,
// the echo writes it and the rest of the line, and steps back over the rest.
void insert_at_cursor(Editor& e, char32_t c) {
  if (e.text.size() >= kLongestTypedLine) return;
  if (!e.plain(e.text.size() + 1)) {
    e.text.insert(e.cursor++, 1, c);
    paint(e);
    return;
  }
  std::string typed;
  append_utf8(typed, c);
  fprintf(e.echo, "%s%s", typed.c_str(), e.tail().c_str());
  if (e.cursor < e.text.size()) cursor_left(e.echo, e.text.size() - e.cursor);
  e.text.insert(e.cursor++, 1, c);
  e.shown_whole();
}

// The next key as the editor names it: a character code, or the negated
// scan code of an extended key; a failing keyboard reads as Esc, since
// nothing more will come.
int read_editor_key(const KeySource& keys) {
  int key = keys.read(keys.context);
  if (key == kFunctionKeyPrefix || key == kExtendedKeyPrefix) {
    int scan = keys.read(keys.context);
    return scan < 0 ? kEscape : -scan;
  }
  return key < 0 ? kEscape : key;
}

// The width of the console row as it is now, 0 when it is not known.
int row_width(const KeySource& keys) { return keys.row_width ? keys.row_width(keys.context) : 0; }

// Takes a window that changed its width since the last key: the line gets
// its new place, and is drawn again there when the place moved.
void follow_width(Editor& e, int& width, int now, size_t prompt_columns) {
  if (now == width) return;
  Row before = e.row;
  width = now;
  e.row = row_for(width, prompt_columns);
  if (e.row != before) redraw(e, before, !(before.own_row && e.row.own_row), width);
}

}  // namespace

// The line is held as characters with the cursor among them; every key
// changes them and writes what brings the screen to the same state. While
// the line fits in its row the echo writes the character and the rest of
// the line behind the cursor and steps back over it; once it does not, the
// row shows the part of the line around the cursor and is repainted where
// it changes.
int edit_line(std::string& line, const std::string& prompt, const KeySource& keys, FILE* echo) {
  Editor e{echo, prompt, {}, {}, 0, 0, {}, 0};
  const size_t prompt_columns = columns_of(prompt);
  int width = row_width(keys);
  e.row = row_for(width, prompt_columns);
  if (e.row.own_row) {
    fputs("\r\n", echo);
    fflush(echo);
  }
  for (;;) {
    const int key = read_editor_key(keys);
    follow_width(e, width, row_width(keys), prompt_columns);
    switch (key) {
      case kEnter:
        line = utf8_of(e.text);
        fflush(echo);
        return 0;
      case kEscape:
        clear_line(e);
        line.clear();
        fflush(echo);
        return 1;
      case kF5:
        clear_line(e);
        break;
      case kKeyRedraw:
        redraw(e, e.row, true, width);
        break;
      case kBackspace:
        erase_before_cursor(e);
        break;
      case kDelete:
        erase_at_cursor(e);
        break;
      case kLeft:
        if (e.cursor > 0) move_to(e, e.cursor - 1, Jump::step);
        break;
      case kRight:
        if (e.cursor < e.text.size()) move_to(e, e.cursor + 1, Jump::step);
        break;
      case kHome:
        move_to(e, 0, Jump::count);
        break;
      case kEnd:
        move_to(e, e.text.size(), Jump::count);
        break;
      default:
        if (char32_t c = typed_character(key)) insert_at_cursor(e, c);
        break;
    }
    fflush(echo);
  }
}

}  // namespace varendil
