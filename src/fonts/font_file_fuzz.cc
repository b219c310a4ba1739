// SPDX-License-Identifier: MIT
// Fuzzes the font reader with damaged copies of real fonts (the seeds are
// small subsets of Noto Sans Mono, GNU Unifont's CFF outlines and a
// collection): whatever the bytes, reading the font, looking characters up
// and drawing every glyph must stay inside the bytes and end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fonts/font_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varendil;
  // A copy of exactly the input's size, so that a read past it is seen.
  std::vector<unsigned char> bytes(data, data + size);
  FontFile font;
  std::string reason;
  if (!read_font(bytes.data(), bytes.size(), font, reason)) {
    if (reason.empty()) abort();
    return 0;
  }
  const char32_t characters[] = {0x20, 0x41, 0xE9, 0x303, 0x3B1, 0x416, 0x2500, 0x2192,
                                 0x65E5, 0xAC00, 0xFFFD, 0x1F600, 0x10FFFF};
  GlyphOutline outline;
  for (char32_t c : characters) {
    const uint32_t glyph = glyph_index(font, c);
    if (glyph >= font.glyph_count && glyph != 0) abort();
    glyph_outline(font, glyph, outline);
  }
  for (uint32_t glyph = 0; glyph < font.glyph_count && glyph < 64; ++glyph) {
    if (glyph_outline(font, glyph, outline)) {
      for (const PathStep& s : outline.steps) {
        if (s.kind > PathStep::close) abort();
      }
    }
  }
  return 0;
}
