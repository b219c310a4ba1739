// SPDX-License-Identifier: MIT
// A terminal screen as far as the line editor uses it, for tests and
// fuzzing: UTF-8 characters, CR, LF, ESC [ n C and ESC [ n D, and the wrap
// at the end of a row as xterm does it (a character written in the last
// column leaves the cursor there until the next character wraps it).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace varendil {

/// The screen: rows of characters (a space where nothing was written), the
/// cursor, and the first thing the echo did that a line editor never does.
struct ScreenModel {
  int width = 0;  ///< 0: rows without end
  std::vector<std::u32string> rows = {U""};
  size_t row = 0;
  size_t column = 0;
  bool wrap_pending = false;
  std::string fault;  ///< empty while all is well

  /// Plays `bytes` as a terminal would. Cannot fail; records a fault.
  void play(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size() && fault.empty(); ++i) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 27) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return fail("ESC without [");
        i += 2;
        size_t n = 0;
        bool digits = false;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
          if (n < 100000) n = n * 10 + static_cast<size_t>(bytes[i] - '0');
          ++i;
          digits = true;
        }
        if (digits && n == 0) return fail("a count of 0");
        if (!digits) n = 1;
        if (i >= bytes.size()) return fail("a sequence without its end");
        wrap_pending = false;
        if (bytes[i] == 'C') {
          column += n;
          if (width > 0 && column > static_cast<size_t>(width) - 1) column = static_cast<size_t>(width) - 1;
        } else if (bytes[i] == 'D') {
          if (n > column) return fail("the cursor moved left of the row");
          column -= n;
        } else {
          return fail("a sequence other than C and D");
        }
      } else if (b == '\r') {
        column = 0;
        wrap_pending = false;
      } else if (b == '\n') {
        next_row();
      } else if (b < 32 || b == 127) {
        return fail("a control byte in the echo");
      } else {
        char32_t c;
        size_t length = decode_utf8(reinterpret_cast<const unsigned char*>(bytes.data()) + i,
                                    bytes.size() - i, c);
        if (length == 0) return fail("broken UTF-8 in the echo");
        i += length - 1;
        put(c);
      }
    }
  }

  /// The window takes a new width; rows are cut to it, as xterm does.
  void resize(int new_width) {
    width = new_width;
    wrap_pending = false;
    if (width <= 0) return;
    size_t w = static_cast<size_t>(width);
    for (std::u32string& r : rows) {
      if (r.size() > w) r.resize(w);
    }
    if (column > w - 1) column = w - 1;
  }

  /// Row `r` in UTF-8, without the spaces at its end.
  std::string text(size_t r) const;

 private:
  void fail(const char* what) {
    if (fault.empty()) fault = what;
  }
  void next_row() {
    ++row;
    wrap_pending = false;
    if (row >= rows.size()) rows.resize(row + 1);
  }
  void put(char32_t c) {
    if (wrap_pending) {
      next_row();
      column = 0;
    }
    std::u32string& r = rows[row];
    if (r.size() <= column) r.resize(column + 1, U' ');
    r[column] = c;
    if (width > 0 && column == static_cast<size_t>(width) - 1) {
      wrap_pending = true;
    } else {
      ++column;
    }
  }
};

inline std::string ScreenModel::text(size_t r) const {
  if (r >= rows.size()) return "";
  std::u32string s = rows[r];
  while (!s.empty() && s.back() == U' ') s.pop_back();
  return utf8_of(s);
}

}  // namespace varendil
