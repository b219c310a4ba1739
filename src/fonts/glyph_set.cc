// SPDX-License-Identifier: MIT
#include "fonts/glyph_set.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/memory_pages.h"
#include "text/character_width.h"

namespace varendil {

namespace {

// Courier's cell: 600 of 1000 to the em.
constexpr float kCell = 600;

// Warns, once for the file, that a font of the list is not used.
void skip_font(FontSource& font, const char* reason) {
  font.state = FontSource::State::skipped;
  fprintf(stderr, "** WARNING : Font file '%s' is not used: %s.\n", font.path.c_str(), reason);
  fflush(stderr);
}

// Opens the font file at its first use. A file of the default list that is
// not there is skipped quietly (its package is not installed); one the user
// named is warned about.
bool open_font(FontSource& font) {
  if (font.state == FontSource::State::unread) {
    int error = 0;
    std::string reason;
    if (!map_file(font.path, font.file, error)) {
      if (font.named || error != ENOENT) skip_font(font, strerror(error));
      font.state = FontSource::State::skipped;
    } else if (!read_font(font.file.data, font.file.size, font.font, reason)) {
      unmap_file(font.file);
      skip_font(font, reason.c_str());
    } else {
      // The pages that checking its tables brought in (the directory,
      // head, hhea, maxp, the CFF table's header) are not read again.
      release_file_pages(font.file);
      font.state = FontSource::State::usable;
    }
  }
  return font.state == FontSource::State::usable;
}

// Gives back the pages that reading a glyph of `font` brought into memory,
// while the job holds fewer than kFewGlyphs `glyphs`: a job of a few
// glyphs then holds no more than one glyph's pages of its fonts, rather
// than all it read of every font it looked in; one of thousands (CJK)
// keeps them, as giving back and reading again the same pages at every
// glyph would cost it more time than they take of its memory. (Looking a
// character up reads the character map alone, a few pages however many
// characters.)
void done_with_glyph(FontSource& font, size_t glyphs) {
  if (glyphs < kFewGlyphs) release_file_pages(font.file);
}

// A whole coordinate as a step holds it: an outline further than that from
// its cell (which no font that draws in its em has) is kept at the edge.
int16_t held(float v) {
  if (v >= -32768.0f && v <= 32767.0f) return static_cast<int16_t>(v);
  return v > 0 ? 32767 : -32768;
}

// The step in whole units; the points it does not use are 0.
CellStep cell_step(const PathStep& s) {
  const int points = s.kind == PathStep::curve ? 3 : s.kind == PathStep::close ? 0 : 1;
  CellStep step{s.kind, {0, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < points; ++i) {
    step.x[i] = held(s.x[i]);
    step.y[i] = held(s.y[i]);
  }
  return step;
}

// Fits an outline into its cells: the font's em made 1000 units, then, when
// the glyph's advance is wider than its cells, scaled down to them, and
// centred in them. A mark is centred over the cell before it.
void fit_into_cells(const GlyphOutline& outline, uint32_t units_per_em, JobGlyph& glyph) {
  float x0 = 1e9f, x1 = -1e9f;
  for (const PathStep& s : outline.steps) {
    const int points = s.kind == PathStep::curve ? 3 : s.kind == PathStep::close ? 0 : 1;
    for (int i = 0; i < points; ++i) {
      x0 = std::min(x0, s.x[i]);
      x1 = std::max(x1, s.x[i]);
    }
  }
  if (x0 > x1) return;  // nothing to draw: a space
  const float em = 1000.0f / static_cast<float>(units_per_em);
  const float room = kCell * static_cast<float>(std::max<int>(glyph.columns, 1));
  // What the glyph is as wide as: its advance, or its ink where it has none.
  const bool by_ink = glyph.columns == 0 || outline.advance <= 0;
  const float width = (by_ink ? x1 - x0 : outline.advance) * em;
  const float scale = width > room ? em * room / width : em;
  float shift = by_ink ? (room - (x1 - x0) * scale) / 2 - x0 * scale
                       : (room - outline.advance * scale) / 2;
  if (glyph.columns == 0) shift -= kCell;
  int32_t b[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  glyph.path.reserve(outline.steps.size());
  for (PathStep s : outline.steps) {
    const int points = s.kind == PathStep::curve ? 3 : s.kind == PathStep::close ? 0 : 1;
    for (int i = 0; i < points; ++i) {
      s.x[i] = held(std::round(s.x[i] * scale + shift));
      s.y[i] = held(std::round(s.y[i] * scale));
      b[0] = std::min(b[0], static_cast<int32_t>(s.x[i]));
      b[1] = std::min(b[1], static_cast<int32_t>(s.y[i]));
      b[2] = std::max(b[2], static_cast<int32_t>(s.x[i]));
      b[3] = std::max(b[3], static_cast<int32_t>(s.y[i]));
    }
    glyph.path.push_back(cell_step(s));
  }
  std::copy(b, b + 4, glyph.bounds);
}

// A rectangle from (x0, y0) to (x1, y1), drawn counter-clockwise, or
// clockwise for the hole of a frame.
void rectangle(JobGlyph& glyph, float x0, float y0, float x1, float y1, bool hole) {
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (int k = 0; k < 4; ++k) {
    const int i = hole ? (4 - k) % 4 : k;
    glyph.path.push_back(cell_step({k == 0 ? PathStep::move : PathStep::line, {xs[i]}, {ys[i]}}));
  }
  glyph.path.push_back(cell_step({PathStep::close, {}, {}}));
}

// The box that stands for a character no font has: a frame in its cells,
// or a small one above the cell before it for a mark.
void draw_box(JobGlyph& glyph) {
  float x0 = 60, y0 = -120, x1 = kCell * glyph.columns - 60, y1 = 620, line = 50;
  if (glyph.columns == 0) {
    x0 = -450, y0 = 660, x1 = -150, y1 = 900, line = 40;
  }
  rectangle(glyph, x0, y0, x1, y1, false);
  rectangle(glyph, x0 + line, y0 + line, x1 - line, y1 - line, true);
  const int32_t b[4] = {static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                        static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
  std::copy(b, b + 4, glyph.bounds);
}

// Notes what the set says of `c`.
void set_number(GlyphSet& set, char32_t c, uint16_t n) {
  if (c < 0x10000) {
    // The pairs' table comes with the first character, so that a job that
    // needs none does not have it in its memory; a block of plane0 with
    // the first character of its 256.
    if (set.pair_glyphs.empty()) {
      set.pair_glyphs.entries.reset(
          static_cast<uint16_t*>(zeroed_pages(PairTable::kEntries * sizeof(uint16_t))));
    }
    const uint16_t*& block = set.plane0[c >> 8];
    if (block == kUnmetBlock) {
      static_assert(kNotMet == 0, "a new block is all kNotMet");
      set.plane0_blocks.push_back(std::make_unique<uint16_t[]>(256));
      block = set.plane0_blocks.back().get();
    }
    const_cast<uint16_t*>(block)[c & 0xFF] = n;  // one of plane0_blocks
    if (c >= 0x80 && c < 0x800 && n != kNotMet && n != kPrintsNothing &&
        set.glyphs[n - 1u].columns == 1 && glyph_font(n) < 0xFF) {
      const unsigned char utf8[2] = {static_cast<unsigned char>(0xC0 | c >> 6),
                                     static_cast<unsigned char>(0x80 | (c & 0x3F))};
      set.pair_glyphs.entries[pair_index(utf8)] = static_cast<uint16_t>((glyph_font(n) + 1) << 8 | glyph_code(n));
    }
  } else {
    set.other_planes[c] = n;
  }
}

// Splits a path list at the host's separator; empty entries are left out.
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(kPathListSeparator, start);
    const std::string path = list.substr(start, end == std::string::npos ? end : end - start);
    if (!path.empty()) paths.push_back(path);
    if (end == std::string::npos) return paths;
    start = end + 1;
  }
}

// The look-up tables of a set whose fonts are wanted.
void make_tables(GlyphSet& set) {
  set.enabled = !set.fonts.empty();
  if (!set.enabled) return;
  set.placement.assign(1, 0);
}

}  // namespace

void PairTable::Free::operator()(uint16_t* table) const {
  free_zeroed_pages(table, kEntries * sizeof(uint16_t));
}

void use_font_list(GlyphSet& set, const std::string& list) {
  set.fonts.clear();
  for (const std::string& path : split_list(list)) {
    set.fonts.push_back(FontSource{});
    set.fonts.back().path = path;
    set.fonts.back().named = true;
  }
  make_tables(set);
}

void use_environment_fonts(GlyphSet& set) {
  std::string list;
  if (environment_value(kFontsVariable, list)) {
    use_font_list(set, list);
    return;
  }
  set.fonts.clear();
  for (const std::string& path : default_font_files()) {
    set.fonts.push_back(FontSource{});
    set.fonts.back().path = path;
  }
  make_tables(set);
}

void add_character(GlyphSet& set, char32_t c, const std::string& file, uint64_t offset) {
  uint16_t n = glyph_number(set, c);
  if (n == kNotMet) {
    const int columns = column_width(c);
    if (columns == 0 && !is_mark(c)) {
      set_number(set, c, kPrintsNothing);
      return;
    }
    if (set.glyphs.size() >= kMostGlyphs) return;
    JobGlyph glyph;
    glyph.code = c;
    glyph.columns = static_cast<uint8_t>(columns);
    glyph.boxed = true;
    for (FontSource& font : set.fonts) {
      if (!open_font(font)) continue;
      const uint32_t index = glyph_index(font.font, c);
      if (index == 0) continue;
      GlyphOutline outline;
      const bool drawn = glyph_outline(font.font, index, outline);
      done_with_glyph(font, set.glyphs.size());
      if (!drawn) {
        if (!font.damage_reported) {
          fprintf(stderr, "** WARNING : Font file '%s' has damaged glyphs, which are not used.\n",
                  font.path.c_str());
          fflush(stderr);
          font.damage_reported = true;
        }
        continue;
      }
      // The fitted outline gives the bounds; the writers read it again,
      // but for a job's first kFewGlyphs glyphs, whose outlines are kept.
      fit_into_cells(outline, font.font.units_per_em, glyph);
      if (set.glyphs.size() >= kFewGlyphs) glyph.path = std::vector<CellStep>();
      glyph.source = static_cast<uint16_t>(&font - set.fonts.data());
      glyph.index = index;
      glyph.boxed = false;
      break;
    }
    if (glyph.boxed) {
      // With not one font to be had, the characters print as they do
      // without fonts, rather than all as boxes.
      const bool none = std::all_of(set.fonts.begin(), set.fonts.end(), [](const FontSource& f) {
        return f.state == FontSource::State::skipped;
      });
      if (none) return;
      draw_box(glyph);
    }
    set.placement.push_back(static_cast<uint32_t>(glyph_font(static_cast<uint16_t>(set.glyphs.size() + 1))) << 16 |
                            uint32_t{glyph.columns} << 8 |
                            glyph_code(static_cast<uint16_t>(set.glyphs.size() + 1)));
    set.glyphs.push_back(std::move(glyph));
    n = static_cast<uint16_t>(set.glyphs.size());
    set_number(set, c, n);
  }
  if (n != kPrintsNothing && set.glyphs[n - 1u].boxed) {
    if (set.missing++ == 0) {
      set.first_missing = c;
      set.first_missing_file = file;
      set.first_missing_offset = offset;
    }
  }
}

void close_fonts(GlyphSet& set) {
  for (FontSource& font : set.fonts) {
    if (font.state == FontSource::State::usable) unmap_file(font.file);
    font.state = FontSource::State::unread;
    font.font = FontFile{};
  }
}

GlyphOutlines::GlyphOutlines(const GlyphSet& set) {
  for (const FontSource& font : set.fonts) {
    fonts.push_back(FontSource{});
    fonts.back().path = font.path;
    fonts.back().named = font.named;
    // Its damage was told of once; a font that served is read again quietly.
    fonts.back().damage_reported = true;
  }
}

GlyphOutlines::~GlyphOutlines() {
  for (FontSource& font : fonts) {
    if (font.state == FontSource::State::usable) unmap_file(font.file);
  }
}

const std::vector<CellStep>& glyph_cells(GlyphOutlines& outlines, const JobGlyph& g,
                                         std::vector<CellStep>& scratch) {
  if (g.boxed || !g.path.empty() || g.source >= outlines.fonts.size()) return g.path;
  scratch.clear();
  FontSource& font = outlines.fonts[g.source];
  GlyphOutline outline;
  // A job's first glyphs keep their outlines, so that the glyphs read
  // again here are those of a job of many: their fonts' pages stay.
  if (!open_font(font) || !glyph_outline(font.font, g.index, outline)) return scratch;
  JobGlyph fitted;
  fitted.columns = g.columns;
  fitted.path = std::move(scratch);
  fit_into_cells(outline, font.font.units_per_em, fitted);
  scratch = std::move(fitted.path);
  return scratch;
}

}  // namespace varendil
