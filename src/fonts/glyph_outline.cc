// SPDX-License-Identifier: MIT
#include "fonts/glyph_outline.h"

#include <cstdio>

namespace varendil {

std::string glyph_name(char32_t c) {
  char name[16];
  snprintf(name, sizeof name, c < 0x10000 ? "uni%04X" : "u%05X", static_cast<unsigned>(c));
  return name;
}

void append_numbers(std::string& text, std::initializer_list<long> values) {
  char number[24];
  for (long v : values) {
    const int n = snprintf(number, sizeof number, "%ld ", v);
    text.append(number, static_cast<size_t>(n));
  }
}

// The outline's points are whole units already (the glyph set fits them
// so): both formats write them as integers, the same for the same glyph.
void append_outline(std::string& text, const std::vector<CellStep>& path, const OutlineWords& words) {
  size_t on_line = 0;
  for (const CellStep& s : path) {
    switch (s.kind) {
      case PathStep::move:
        append_numbers(text, {s.x[0], s.y[0]});
        text += words.move;
        break;
      case PathStep::line:
        append_numbers(text, {s.x[0], s.y[0]});
        text += words.line;
        break;
      case PathStep::curve:
        append_numbers(text, {s.x[0], s.y[0], s.x[1], s.y[1], s.x[2], s.y[2]});
        text += words.curve;
        break;
      case PathStep::close:
        text += words.close;
        break;
    }
    if (++on_line == 8) {
      text += '\n';
      on_line = 0;
    }
  }
}

}  // namespace varendil
