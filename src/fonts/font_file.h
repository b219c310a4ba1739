// SPDX-License-Identifier: MIT
// One font file, read for its outlines. A font is input from outside: its
// table directory, the tables the reader follows and each glyph's data are
// checked here before stb_truetype, which trusts what it is given, sees
// them. TrueType (glyf) and CFF outlines alike; of a collection (.ttc) the
// first font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varendil {

/// One step of a glyph's outline, in the font's units (y up, the origin on
/// the baseline at the glyph's left).
struct PathStep {
  enum Kind : uint8_t { move, line, curve, close } kind;
  /// move and line: the point in x[0], y[0]; curve: two control points
  /// and the end point (a cubic Bézier); close: none.
  float x[3], y[3];
};

/// A glyph's outline and its advance.
struct GlyphOutline {
  std::vector<PathStep> steps;
  /// The advance in the font's units.
  float advance = 0;
};

/// The font engine's view of a checked font (held apart, so that only
/// font_file.cc knows stb_truetype).
struct FontEngine;

/// A font read from a file in memory: where its tables lie, all checked to
/// lie inside the bytes.
struct FontFile {
  const unsigned char* data = nullptr;
  size_t size = 0;
  uint32_t units_per_em = 0;
  uint32_t glyph_count = 0;
  /// The character map's subtable in use: its offset and format (4 or 12).
  uint32_t cmap = 0;
  uint32_t cmap_length = 0;
  uint16_t cmap_format = 0;
  uint32_t hmtx = 0;
  uint32_t long_metrics = 0;
  std::shared_ptr<FontEngine> engine;
};

/// Reads the font in the `size` bytes at `data` (which stay valid and
/// unchanged while `font` is used) into `font`. False, with `reason` a
/// short text for a warning ("no font tables", "damaged cmap table", ...),
/// when the bytes are no font that can be read safely. Never crashes,
/// whatever the bytes.
bool read_font(const unsigned char* data, size_t size, FontFile& font, std::string& reason);

/// The font's glyph for the character `c`, or 0 when it has none.
uint32_t glyph_index(const FontFile& font, char32_t c);

/// Puts the outline and the advance of the glyph `glyph` into `outline`.
/// False when the glyph's data is damaged (an outline that leaves its
/// table, a component that refers to itself, an endless subroutine), and
/// then `outline` is empty. An empty glyph (a space) is true with no steps.
bool glyph_outline(const FontFile& font, uint32_t glyph, GlyphOutline& outline);

}  // namespace varendil
