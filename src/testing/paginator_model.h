// SPDX-License-Identifier: MIT
// The conversion as plainly as it can be written, for tests and fuzzing:
// text-mode reading, then one character at a time (a byte, or a UTF-8
// sequence read whole). The paginator must write exactly what this writes.
#pragma once

#include <string>
#include <string_view>

#include "text/characters.h"
#include "postscript/fragments.h"
#include "pages/layout.h"

namespace varendil {

/// The stream that convert_file writes for a file holding `raw`, from its
/// prologue (or the header, for the run's first file) on; `state` follows
/// the run as it does for convert_file. Cannot fail.
inline std::string model_stream(const std::string& raw, const Layout& layout,
                                const PageFragments& f, StreamState& state) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == 26) break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  std::string out = state.header_written ? f.prologue : f.header + f.prologue + f.document_setup;
  state.header_written = true;
  const long page_limit = layout.lines_per_page > 0 ? layout.lines_per_page : 1;
  long page_lines = 0;
  bool page_open = false;
  // A printed line: the page's comment and set-up first if it has none.
  auto print = [&](const std::string& line) {
    if (!page_open) {
      char comment[kPageCommentLimit];
      out += std::string(comment, put_page_comment(comment, ++state.pages)) + f.page_setup;
      page_open = true;
    }
    out += std::string(kLineStart) + line + std::string(kLineEnd);
  };
  auto end_page = [&] {
    out += f.page_end;
    page_lines = 0;
    page_open = false;
  };
  auto count = [&] {
    if (++page_lines == page_limit) end_page();
  };
  std::string line;      // the escaped text so far
  long column = 0;       // the columns it takes
  bool appended = false;  // it has text
  bool dropping = false;  // a cut or a zero byte ended the text: skip to the LF
  bool full = false;      // the line holds its columns: only marks may follow
  bool after_form_feed = false;
  uint8_t last = 0;       // the last character printed as it is, for a mark
  auto empty = [&] {
    line.clear();
    column = 0;
    appended = false;
    full = false;
    after_form_feed = false;
    last = 0;
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = bytes[i];
    if (dropping) {
      if (c == '\n') dropping = false;
      continue;
    }
    // A character of 128 or more: its bytes, and what it prints as.
    Character decoded{1, CharacterKind::printed, c};
    if (c >= 0x80) decoded = decode_character(bytes + i, bytes + text.size(), false);
    if (decoded.kind == CharacterKind::mark) {
      // A mark composes with the letter before it, or is dropped.
      if (const uint8_t composed = compose(last, decoded.byte)) {
        line.back() = static_cast<char>(composed);
        last = composed;
      }
      i += decoded.length - 1;
      continue;
    }
    if (full) {
      // The cut: the line ends at the width, the rest of it goes.
      print(line);
      count();
      empty();
      dropping = c != '\n';
      continue;
    }
    if (c == '\n') {
      if (appended || !after_form_feed) {
        print(line);
        count();
      }
      empty();
      continue;
    }
    if (c == '\0') {
      if (appended) {
        print(line);
        count();
      }
      empty();
      dropping = true;
      continue;
    }
    if (c == '\f') {
      print(line);
      end_page();
      empty();
      after_form_feed = true;
      continue;
    }
    if (c == '\t') {
      const long spaces = 8 - column % 8;
      line += std::string(static_cast<size_t>(spaces), ' ');
      column += spaces;
    } else if (c == '(') {
      line += kEscapedOpen, ++column;
    } else if (c == ')') {
      line += kEscapedClose, ++column;
    } else if (c == '\\') {
      line += kEscapedBackslash, ++column;
    } else if (is_escaped_control(c)) {
      const auto octal = octal_escape(c);
      line += std::string(octal.data(), octal.size()), ++column;
    } else if (decoded.kind == CharacterKind::dropped) {
      i += decoded.length - 1;
      continue;
    } else {
      line += static_cast<char>(decoded.byte), ++column;
      i += decoded.length - 1;
    }
    last = c == '\t' || c == '(' || c == ')' || c == '\\' || is_escaped_control(c) ? 0 : decoded.byte;
    appended = true;
    full = column >= layout.columns;
  }
  if (appended) {
    print(line);
    count();
  }
  if (page_open) out += f.page_end;
  return out;
}

}  // namespace varendil
