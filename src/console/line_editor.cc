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
  int tail_columns() const { return static_cast<int>(text.size() - cursor); }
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

// Moves the console cursor along its row from column `from` to `to`.
void move_cursor(FILE* echo, size_t from, size_t to) {
  if (to < from) fprintf(echo, "%c[%dD", kKeyEsc, static_cast<int>(from - to));
  if (to > from) fprintf(echo, "%c[%dC", kKeyEsc, static_cast<int>(to - from));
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
  if (e.cursor < e.text.size()) fprintf(e.echo, "%c[%dC", kKeyEsc, e.tail_columns());
  for (size_t i = e.text.size(); i > 0; --i) fprintf(e.echo, "%c[D %c[D", kKeyEsc, kKeyEsc);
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
  int width = keys.row_width ? keys.row_width(keys.context) : 0;
  e.row = row_for(width, prompt_columns);
  if (e.row.own_row) {
    fputs("\r\n", echo);
    fflush(echo);
  }
  int result = -1;
  while (result < 0) {
    int key = keys.read(keys.context);
    if (key == kFunctionKeyPrefix || key == kExtendedKeyPrefix) {
      int scan = keys.read(keys.context);
      key = scan < 0 ? kEscape : -scan;
    } else if (key < 0) {
      key = kEscape;  // the keyboard failed: nothing more will come
    }
    // A window that changed its width since the last key is taken now.
    int now = keys.row_width ? keys.row_width(keys.context) : 0;
    if (now != width) {
      Row before = e.row;
      width = now;
      e.row = row_for(width, prompt_columns);
      if (e.row != before) redraw(e, before, !(before.own_row && e.row.own_row), width);
    }
    switch (key) {
      case kEnter:
        line = utf8_of(e.text);
        result = 0;
        break;
      case kEscape:
        clear_line(e);
        line.clear();
        result = 1;
        break;
      case kF5:
        clear_line(e);
        break;
      case kKeyRedraw:
        redraw(e, e.row, true, width);
        break;
      case kBackspace:
        if (e.cursor == 0) break;
        if (e.plain(e.text.size() - 1)) {
          fprintf(echo, "%c[D", kKeyEsc);
          fprintf(echo, "%s ", e.tail().c_str());
          fprintf(echo, "%c[%dD", kKeyEsc, e.tail_columns() + 1);
          e.text.erase(--e.cursor, 1);
          e.shown_whole();
        } else {
          e.text.erase(--e.cursor, 1);
          paint(e);
        }
        break;
      case kDelete:
        if (e.cursor == e.text.size()) break;
        if (e.plain(e.text.size() - 1)) {
          e.text.erase(e.cursor, 1);
          fprintf(echo, "%s ", e.tail().c_str());
          fprintf(echo, "%c[%dD", kKeyEsc, e.tail_columns() + 1);
          e.shown_whole();
        } else {
          e.text.erase(e.cursor, 1);
          paint(e);
        }
        break;
      case kLeft:
        if (e.cursor == 0) break;
        --e.cursor;
        if (e.plain(e.text.size())) {
          fprintf(echo, "%c[D", kKeyEsc);
          e.shown_whole();
        } else {
          paint(e);
        }
        break;
      case kRight:
        if (e.cursor == e.text.size()) break;
        ++e.cursor;
        if (e.plain(e.text.size())) {
          fprintf(echo, "%c[C", kKeyEsc);
          e.shown_whole();
        } else {
          paint(e);
        }
        break;
      case kHome:
        if (e.cursor == 0) break;
        if (e.plain(e.text.size())) fprintf(echo, "%c[%dD", kKeyEsc, static_cast<int>(e.cursor));
        e.cursor = 0;
        if (e.plain(e.text.size())) {
          e.shown_whole();
        } else {
          paint(e);
        }
        break;
      case kEnd:
        if (e.cursor == e.text.size()) break;
        if (e.plain(e.text.size())) fprintf(echo, "%c[%dC", kKeyEsc, e.tail_columns());
        e.cursor = e.text.size();
        if (e.plain(e.text.size())) {
          e.shown_whole();
        } else {
          paint(e);
        }
        break;
      default: {
        // Only characters of one column are typed, and only while the line
        // has room.
        char32_t c;
        if (key >= 32 && key <= 126) {
          c = static_cast<char32_t>(key);
        } else if (key >= kCharacterKeyBase && takes_one_column(static_cast<char32_t>(key - kCharacterKeyBase))) {
          c = static_cast<char32_t>(key - kCharacterKeyBase);
        } else {
          break;
        }
        if (e.text.size() >= kLongestTypedLine) break;
        if (e.plain(e.text.size() + 1)) {
          std::string typed;
          append_utf8(typed, c);
          fprintf(echo, "%s%s", typed.c_str(), e.tail().c_str());
          if (e.cursor < e.text.size()) fprintf(echo, "%c[%dD", kKeyEsc, e.tail_columns());
          e.text.insert(e.cursor++, 1, c);
          e.shown_whole();
        } else {
          e.text.insert(e.cursor++, 1, c);
          paint(e);
        }
        break;
      }
    }
    fflush(echo);
  }
  return result;
}

}  // namespace varendil
