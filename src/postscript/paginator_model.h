// The conversion as plainly as it can be written, for tests and fuzzing:
// text-mode reading, pieces of 1023 bytes through LF, one byte at a time.
// The paginator must write exactly what this writes.
#pragma once

#include <string>
#include <string_view>

#include "postscript/fragments.h"
#include "postscript/layout.h"

namespace varendil {

/// The stream the paginator writes for a file holding `raw`, after the
/// file's prologue and first set-up (which this includes). Cannot fail.
inline std::string model_stream(const std::string& raw, const Layout& layout,
                                const PageFragments& f) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == 26) break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  const std::string start(kLineStart), end(kLineEnd);
  std::string out = f.prologue + f.page_setup;
  long page_lines = 0;
  auto count = [&] {
    if (++page_lines == layout.lines_per_page) {
      out += f.page_end + f.page_setup;
      page_lines = 0;
    }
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
      if (ch == '\0') break;
      if (ch == '\n') {
        out += start + line + end;
        count();
        appended = false;
        done = true;
        break;
      }
      if (ch == '\f') {
        out += start + line + end + f.page_end + f.page_setup;
        page_lines = 0;
        appended = false;
        done = true;
        break;
      }
      if (ch == '\t') line += "        ", visible += 8;
      else if (ch == '(') line += kEscapedOpen, ++visible;
      else if (ch == ')') line += kEscapedClose, ++visible;
      else if (ch == '\\') line += kEscapedBackslash, ++visible;
      else line += ch, ++visible;
      appended = true;
      if (visible >= layout.columns) {
        out += start + line + end;
        count();
        appended = false;
        done = true;
        break;
      }
    }
    if (!done && appended) {
      out += start + line + end;
      count();
    }
  }
  if (page_lines > 0) out += f.page_end;
  return out;
}

}  // namespace varendil
