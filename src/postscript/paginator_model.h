// The conversion as plainly as it can be written, for tests and fuzzing:
// text-mode reading, pieces of 1023 bytes through LF, one byte at a time.
// The paginator must write exactly what this writes.
#pragma once

#include <string>
#include <string_view>

#include "postscript/fragments.h"
#include "postscript/layout.h"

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
    if (++page_lines == layout.lines_per_page) end_page();
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 0;
    while (length < 1023 && at + length < text.size()) {
      if (text[at + length++] == '\n') break;
    }
    std::string piece = text.substr(at, length);
    at += length;
    std::string line;
    long visible = 0;
    bool appended = false, done = false;
    for (char ch : piece) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '\0') break;
      if (c == '\n') {
        print(line);
        count();
        appended = false;
        done = true;
        break;
      }
      if (c == '\f') {
        print(line);
        end_page();
        appended = false;
        done = true;
        break;
      }
      if (c == '\t') {
        line += "        ", visible += 8;
      } else if (c == '(') {
        line += kEscapedOpen, ++visible;
      } else if (c == ')') {
        line += kEscapedClose, ++visible;
      } else if (c == '\\') {
        line += kEscapedBackslash, ++visible;
      } else if (is_escaped_control(c)) {
        const auto octal = octal_escape(c);
        line += std::string(octal.data(), octal.size()), ++visible;
      } else {
        line += ch, ++visible;
      }
      appended = true;
      if (visible >= layout.columns) {
        print(line);
        count();
        appended = false;
        done = true;
        break;
      }
    }
    if (!done && appended) {
      print(line);
      count();
    }
  }
  if (page_open) out += f.page_end;
  return out;
}

}  // namespace varendil
