// SPDX-License-Identifier: MIT
#include "fonts/font_file.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace varendil {
namespace {

// stb_truetype's checks are assertions, which it goes on past: they are
// counted instead, and a glyph whose interpretation takes more of them
// than a real font's ever does (each subroutine call and hint mask takes
// one) is given up, so that subroutines calling each other over and over
// cannot hang the run. The count starts again where stb_truetype allocates,
// between its counting pass and its drawing pass.
constexpr long kStepBudget = 30000;
jmp_buf* g_guard = nullptr;
long g_steps_left = 0;

void count_step() {
  if (g_guard != nullptr && --g_steps_left < 0) longjmp(*g_guard, 1);
}

void* allocate(size_t size) {
  g_steps_left = kStepBudget;
  return malloc(size == 0 ? 1 : size);
}

}  // namespace
}  // namespace varendil

#define STBTT_assert(x) (varendil::count_step())
#define STBTT_malloc(x, u) ((void)(u), varendil::allocate(x))
#define STBTT_free(x, u) ((void)(u), free(x))
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif
#include <stb/stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace varendil {
namespace {

// A CFF INDEX's layout: how many entries, the size of an offset, where its
// offsets and its data begin.
struct CffIndex {
  uint32_t count = 0, size = 0;
  uint64_t offsets = 0, data = 0;
};

}  // namespace

struct FontEngine {
  stbtt_fontinfo info;
  bool cff = false;
  /// The CFF table, and its CharStrings INDEX: each glyph's offsets are
  /// checked when it is read (a font of tens of thousands of glyphs would
  /// otherwise have its whole INDEX read to draw a few).
  const unsigned char* cff_data = nullptr;
  uint32_t cff_length = 0;
  CffIndex charstrings;
  uint32_t glyf = 0, glyf_length = 0, loca = 0;
  bool long_loca = false;
};

namespace {

// The bytes of a font, read big-endian, every read checked against the end.
struct Bytes {
  const unsigned char* data;
  uint64_t size;
  bool has(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }
  uint32_t u8(uint64_t at) const { return data[at]; }
  uint32_t u16(uint64_t at) const { return uint32_t{data[at]} << 8 | data[at + 1]; }
  int32_t s16(uint64_t at) const { return static_cast<int16_t>(u16(at)); }
  uint32_t u32(uint64_t at) const { return u16(at) << 16 | u16(at + 2); }
};

struct Table {
  uint32_t offset = 0, length = 0;
};

constexpr uint32_t tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
         uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
}

// The table `wanted` of the directory at `start`, checked to lie inside the
// file; a zero Table when it is absent.
Table find_table(const Bytes& b, uint32_t start, uint32_t wanted) {
  const uint32_t count = b.u16(start + 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t record = start + 12 + 16 * uint64_t{i};
    if (b.u32(record) == wanted) return Table{b.u32(record + 8), b.u32(record + 12)};
  }
  return Table{};
}

// The INDEX at `at` in the table: true when it has no entries, or when its
// offset size is 1 to 4 and its offsets lie inside the table (what they
// say is not checked here).
bool index_layout(const Bytes& cff, uint64_t at, CffIndex& index) {
  index = CffIndex{};
  if (!cff.has(at, 2)) return false;
  index.count = cff.u16(at);
  index.offsets = at + 2;
  index.data = at + 2;
  if (index.count == 0) return true;
  if (!cff.has(at, 3)) return false;
  index.size = cff.u8(at + 2);
  if (index.size < 1 || index.size > 4) return false;
  index.offsets = at + 3;
  index.data = index.offsets + (uint64_t{index.count} + 1) * index.size - 1;  // offsets count from 1
  return cff.has(index.offsets, (uint64_t{index.count} + 1) * index.size);
}

// The offset `i` (0 to count) of an INDEX whose layout checks: true when it
// lies inside the table, and then its end there in `end`.
bool index_offset(const Bytes& cff, const CffIndex& index, uint32_t i, uint64_t& end) {
  uint64_t v = 0;
  for (uint32_t k = 0; k < index.size; ++k) v = v << 8 | cff.u8(index.offsets + uint64_t{i} * index.size + k);
  end = index.data + v;
  return v >= 1 && cff.has(index.data, v);
}

// The CFF INDEX at `at` in the table [0, length): true when its offset
// size is 1 to 4 and every offset lies inside the table; `end` is where
// it ends and `count` how many entries it has.
bool check_index(const Bytes& cff, uint64_t at, uint64_t& end, uint32_t& count) {
  CffIndex index;
  if (!index_layout(cff, at, index)) return false;
  count = index.count;
  end = index.data;
  if (count == 0) return true;
  for (uint32_t i = 0; i <= count; ++i) {
    if (!index_offset(cff, index, i, end)) return false;
  }
  return true;
}

// The local subroutines of a Private DICT that `dict` points to, read as
// stb_truetype reads them: true when there are none or their INDEX checks.
bool check_private(stbtt__buf cff, stbtt__buf dict, const Bytes& bytes) {
  stbtt_uint32 where[2] = {0, 0};
  stbtt__dict_get_ints(&dict, 18, 2, where);
  if (where[0] == 0 || where[1] == 0) return true;
  if (!bytes.has(where[1], where[0])) return false;
  stbtt__buf private_dict = stbtt__buf_range(&cff, static_cast<int>(where[1]), static_cast<int>(where[0]));
  stbtt_uint32 subrs = 0;
  stbtt__dict_get_ints(&private_dict, 19, 1, &subrs);
  if (subrs == 0) return true;
  uint64_t end;
  uint32_t count;
  return check_index(bytes, uint64_t{where[1]} + subrs, end, count);
}

// The CFF table, checked the way stb_truetype will read it, and its view
// of it set up, bounded by the table's own length.
bool read_cff(const Bytes& file, Table table, FontEngine& engine, uint32_t& glyphs,
              std::string& reason) {
  reason = "damaged CFF table";
  if (table.length < 4 || table.length > 0x3fffffff) return false;
  const Bytes cff{file.data + table.offset, table.length};
  uint64_t at = cff.u8(2);  // the header's size
  uint64_t end;
  uint32_t count[4];
  for (uint32_t& c : count) {  // Name, Top DICT, String and Global Subrs INDEXes
    if (!check_index(cff, at, end, c)) return false;
    at = end;
  }
  if (count[1] == 0) return false;

  stbtt_fontinfo& info = engine.info;
  info.cff = stbtt__new_buf(cff.data, table.length);
  stbtt__buf b = info.cff;
  stbtt__buf_skip(&b, 2);
  stbtt__buf_seek(&b, stbtt__buf_get8(&b));
  stbtt__cff_get_index(&b);
  stbtt__buf topdictidx = stbtt__cff_get_index(&b);
  stbtt__buf topdict = stbtt__cff_index_get(topdictidx, 0);
  stbtt__cff_get_index(&b);
  info.gsubrs = stbtt__cff_get_index(&b);
  stbtt_uint32 charstrings = 0, cstype = 2, fdarray = 0, fdselect = 0;
  stbtt__dict_get_ints(&topdict, 17, 1, &charstrings);
  stbtt__dict_get_ints(&topdict, 0x100 | 6, 1, &cstype);
  stbtt__dict_get_ints(&topdict, 0x100 | 36, 1, &fdarray);
  stbtt__dict_get_ints(&topdict, 0x100 | 37, 1, &fdselect);
  if (cstype != 2) {
    reason = "CFF outlines of a type other than 2";
    return false;
  }
  // Of the CharStrings INDEX, its layout and its last offset (where
  // stb_truetype takes its end); a glyph's own when it is read.
  if (charstrings == 0 || !index_layout(cff, charstrings, engine.charstrings)) return false;
  const uint32_t strings = engine.charstrings.count;
  if (strings > 0 && !index_offset(cff, engine.charstrings, strings, end)) return false;
  if (!check_private(info.cff, topdict, cff)) return false;
  info.subrs = stbtt__get_subrs(info.cff, topdict);
  info.fontdicts = stbtt__new_buf(nullptr, 0);
  info.fdselect = stbtt__new_buf(nullptr, 0);
  glyphs = std::min(glyphs, strings);
  if (fdarray != 0) {
    // A CID font: every glyph's font DICT, its Private DICT and subroutines.
    uint32_t dicts;
    if (fdselect == 0 || !check_index(cff, fdarray, end, dicts) || dicts == 0) return false;
    stbtt__buf_seek(&b, static_cast<int>(fdarray));
    info.fontdicts = stbtt__cff_get_index(&b);
    for (uint32_t i = 0; i < dicts; ++i) {
      if (!check_private(info.cff, stbtt__cff_index_get(info.fontdicts, static_cast<int>(i)), cff)) {
        return false;
      }
    }
    if (!cff.has(fdselect, 1)) return false;
    const uint32_t format = cff.u8(fdselect);
    if (format == 0) {
      if (!cff.has(fdselect + 1, glyphs)) return false;
      for (uint32_t g = 0; g < glyphs; ++g) {
        if (cff.u8(fdselect + 1 + g) >= dicts) return false;
      }
    } else if (format == 3) {
      if (!cff.has(fdselect + 1, 4)) return false;
      const uint32_t ranges = cff.u16(fdselect + 1);
      if (!cff.has(fdselect + 5, 3 * uint64_t{ranges})) return false;
      for (uint32_t r = 0; r < ranges; ++r) {
        if (cff.u8(fdselect + 5 + 3 * r) >= dicts) return false;
      }
    } else {
      return false;
    }
    info.fdselect = stbtt__buf_range(&b, static_cast<int>(fdselect),
                                     static_cast<int>(table.length - fdselect));
  }
  stbtt__buf_seek(&b, static_cast<int>(charstrings));
  info.charstrings = stbtt__cff_get_index(&b);
  engine.cff = true;
  engine.cff_data = cff.data;
  engine.cff_length = table.length;
  return true;
}

// Whether a CID font's FDSelect names a font DICT for `glyph` (stb_truetype
// would otherwise look up an entry that is not there).
bool has_font_dict(const FontEngine& engine, uint32_t glyph) {
  if (engine.info.fdselect.size == 0) return true;
  const Bytes s{engine.info.fdselect.data, static_cast<uint64_t>(engine.info.fdselect.size)};
  if (s.u8(0) == 0) return true;  // checked: one entry per glyph
  const uint32_t ranges = s.u16(1);
  uint32_t start = s.u16(3);
  for (uint32_t r = 0; r < ranges; ++r) {
    const uint64_t at = 5 + 3 * uint64_t{r};
    const uint32_t end = s.has(at + 1, 2) ? s.u16(at + 1) : 0;
    if (glyph >= start && glyph < end) return true;
    start = end;
  }
  return false;
}

// The character map's subtable that serves Unicode best: format 12 (every
// plane) before format 4 (the Basic Multilingual Plane), checked to lie in
// the table.
bool read_cmap(const Bytes& b, Table cmap, FontFile& font) {
  if (cmap.length < 4) return false;
  const Bytes t{b.data + cmap.offset, cmap.length};
  const uint32_t count = t.u16(2);
  if (!t.has(4, 8 * uint64_t{count})) return false;
  int best = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t platform = t.u16(4 + 8 * i), encoding = t.u16(6 + 8 * i);
    const uint32_t at = t.u32(8 + 8 * i);
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!unicode || !t.has(at, 2)) continue;
    const uint32_t format = t.u16(at);
    const int rank = format == 12 ? 2 : format == 4 ? 1 : 0;
    if (rank <= best) continue;
    if (format == 12) {
      if (!t.has(at, 16)) continue;
      const uint64_t groups = t.u32(at + 12);
      if (!t.has(at + 16, 12 * groups)) continue;
      font.cmap_length = static_cast<uint32_t>(16 + 12 * groups);
    } else {
      if (!t.has(at, 14)) continue;
      const uint32_t segments = t.u16(at + 6) / 2;
      if (segments == 0 || !t.has(at + 16, 8 * uint64_t{segments})) continue;
      font.cmap_length = static_cast<uint32_t>(cmap.length - at);  // the glyph array runs on
    }
    font.cmap = cmap.offset + at;
    font.cmap_format = static_cast<uint16_t>(format);
    best = rank;
  }
  return best > 0;
}

// A TrueType glyph, checked as stb_truetype will read it: its bytes inside
// the glyf table, its contours' ends in order, its points and their
// coordinates inside its bytes, its components inside the font and at most
// a few levels deep. `largest` gets the largest coordinate it reaches, so
// that a component's transformation is known to stay in 16 bits; `visits`
// bounds the work of glyphs made of components made of components.
bool check_glyph(const FontFile& font, const FontEngine& e, uint32_t glyph, int depth, int& visits,
                 float& largest) {
  largest = 0;
  if (glyph >= font.glyph_count || depth > 6 || ++visits > 500) return false;
  const Bytes b{font.data, font.size};
  uint64_t g1, g2;
  if (e.long_loca) {
    g1 = b.u32(e.loca + 4 * uint64_t{glyph});
    g2 = b.u32(e.loca + 4 * uint64_t{glyph} + 4);
  } else {
    g1 = 2 * uint64_t{b.u16(e.loca + 2 * uint64_t{glyph})};
    g2 = 2 * uint64_t{b.u16(e.loca + 2 * uint64_t{glyph} + 2)};
  }
  if (g1 == g2) return true;  // no outline
  if (g1 > g2 || g2 > e.glyf_length || g2 - g1 < 10) return false;
  const Bytes g{font.data + e.glyf + g1, g2 - g1};
  const int32_t contours = g.s16(0);
  if (contours > 0) {
    uint64_t at = 10;
    if (!g.has(at, 2 * uint64_t(contours) + 2)) return false;
    int64_t previous = -1;
    for (int32_t c = 0; c < contours; ++c) {
      const int64_t end = g.u16(at + 2 * uint64_t(c));
      if (end <= previous) return false;
      previous = end;
    }
    const uint64_t points = static_cast<uint64_t>(previous) + 1;
    at += 2 * uint64_t(contours);
    at += 2 + g.u16(at);  // the instructions
    std::vector<uint8_t> flags(points);
    for (uint64_t i = 0; i < points;) {
      if (!g.has(at, 1)) return false;
      const uint8_t f = static_cast<uint8_t>(g.u8(at++));
      uint64_t repeat = 0;
      if (f & 8) {
        if (!g.has(at, 1)) return false;
        repeat = g.u8(at++);
      }
      for (uint64_t k = 0; k <= repeat && i < points; ++k) flags[i++] = f;
    }
    // A contour that begins off the curve takes its next point as well.
    int64_t start = 0;
    for (int32_t c = 0; c < contours; ++c) {
      const int64_t end = g.u16(10 + 2 * uint64_t(c));
      if (!(flags[start] & 1) && end == start) return false;
      start = end + 1;
    }
    for (int axis = 0; axis < 2; ++axis) {
      const uint8_t short_bit = axis == 0 ? 2 : 4, same_bit = axis == 0 ? 16 : 32;
      int16_t v = 0;
      for (uint64_t i = 0; i < points; ++i) {
        int32_t d = 0;
        if (flags[i] & short_bit) {
          if (!g.has(at, 1)) return false;
          d = static_cast<int32_t>(g.u8(at++));
          if (!(flags[i] & same_bit)) d = -d;
        } else if (!(flags[i] & same_bit)) {
          if (!g.has(at, 2)) return false;
          d = g.s16(at);
          at += 2;
        }
        v = static_cast<int16_t>(v + d);
        largest = std::max(largest, std::fabs(static_cast<float>(v)));
      }
    }
    return true;
  }
  if (contours == 0) return true;
  // Components: each a glyph of its own, moved and scaled.
  uint64_t at = 10;
  for (bool more = true; more;) {
    if (!g.has(at, 4)) return false;
    const uint32_t flags = g.u16(at), component = g.u16(at + 2);
    at += 4;
    float dx = 0, dy = 0;
    if (flags & 2) {
      if (!g.has(at, flags & 1 ? 4 : 2)) return false;
      dx = static_cast<float>(flags & 1 ? g.s16(at) : static_cast<int8_t>(g.u8(at)));
      dy = static_cast<float>(flags & 1 ? g.s16(at + 2) : static_cast<int8_t>(g.u8(at + 1)));
      at += flags & 1 ? 4 : 2;
    }
    float m[4] = {1, 0, 0, 1};
    const int scales = flags & 8 ? 1 : flags & 0x40 ? 2 : flags & 0x80 ? 4 : 0;
    if (!g.has(at, 2 * uint64_t(scales))) return false;
    for (int k = 0; k < scales; ++k) m[k] = static_cast<float>(g.s16(at + 2 * uint64_t(k))) / 16384.0f;
    if (scales == 1) m[3] = m[0];
    if (scales == 2) {
      m[3] = m[1];
      m[1] = 0;
    }
    at += 2 * uint64_t(scales);
    float inner;
    if (!check_glyph(font, e, component, depth + 1, visits, inner)) return false;
    const float sx = std::sqrt(m[0] * m[0] + m[1] * m[1]), sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
    const float x = sx * ((std::fabs(m[0]) + std::fabs(m[2])) * inner + std::fabs(dx));
    const float y = sy * ((std::fabs(m[1]) + std::fabs(m[3])) * inner + std::fabs(dy));
    largest = std::max(largest, std::max(x, y));
    if (!(largest < 32000)) return false;
    more = flags & 0x20;
  }
  return true;
}

}  // namespace

bool read_font(const unsigned char* data, size_t size, FontFile& font, std::string& reason) {
  font = FontFile{};
  const Bytes b{data, size};
  reason = "no font tables";
  if (!b.has(0, 12)) return false;
  uint32_t start = 0;
  if (b.u32(0) == tag("ttcf")) {
    // A collection: its first font.
    if (b.u32(8) == 0 || !b.has(12, 4)) return false;
    start = b.u32(12);
    if (!b.has(start, 12)) return false;
  }
  const uint32_t version = b.u32(start);
  if (version != 0x00010000 && version != tag("true") && version != tag("OTTO")) return false;
  const uint32_t tables = b.u16(start + 4);
  if (tables == 0 || !b.has(start + 12, 16 * uint64_t{tables})) return false;
  reason = "a table outside the file";
  for (uint32_t i = 0; i < tables; ++i) {
    const uint64_t record = start + 12 + 16 * uint64_t{i};
    if (!b.has(b.u32(record + 8), b.u32(record + 12))) return false;
  }
  const Table head = find_table(b, start, tag("head")), maxp = find_table(b, start, tag("maxp"));
  const Table hhea = find_table(b, start, tag("hhea")), hmtx = find_table(b, start, tag("hmtx"));
  const Table cmap = find_table(b, start, tag("cmap"));
  reason = "damaged head, maxp, hhea or hmtx table";
  if (head.length < 54 || maxp.length < 6 || hhea.length < 36) return false;
  font.data = data;
  font.size = size;
  font.units_per_em = b.u16(head.offset + 18);
  font.glyph_count = b.u16(maxp.offset + 4);
  font.long_metrics = b.u16(hhea.offset + 34);
  font.hmtx = hmtx.offset;
  const uint32_t loca_format = b.u16(head.offset + 50);
  if (font.units_per_em < 16 || font.units_per_em > 16384 || font.glyph_count == 0 ||
      font.long_metrics == 0 || font.long_metrics > font.glyph_count ||
      hmtx.length < 4 * uint64_t{font.long_metrics} || loca_format > 1) {
    return false;
  }
  reason = "damaged cmap table";
  if (!read_cmap(b, cmap, font)) return false;

  auto engine = std::make_shared<FontEngine>();
  memset(&engine->info, 0, sizeof engine->info);
  engine->info.data = const_cast<unsigned char*>(data);
  engine->info.fontstart = static_cast<int>(start);
  engine->info.head = static_cast<int>(head.offset);
  engine->info.hhea = static_cast<int>(hhea.offset);
  engine->info.hmtx = static_cast<int>(hmtx.offset);
  engine->info.indexToLocFormat = static_cast<int>(loca_format);
  engine->info.svg = -1;
  const Table glyf = find_table(b, start, tag("glyf"));
  if (glyf.offset != 0) {
    const Table loca = find_table(b, start, tag("loca"));
    reason = "damaged loca table";
    if (loca.length < (uint64_t{font.glyph_count} + 1) * (loca_format ? 4 : 2)) return false;
    engine->glyf = glyf.offset;
    engine->glyf_length = glyf.length;
    engine->loca = loca.offset;
    engine->long_loca = loca_format == 1;
    engine->info.glyf = static_cast<int>(glyf.offset);
    engine->info.loca = static_cast<int>(loca.offset);
  } else {
    const Table cff = find_table(b, start, tag("CFF "));
    reason = "no outlines (neither glyf nor CFF)";
    if (cff.offset == 0) return false;
    uint32_t glyphs = font.glyph_count;
    jmp_buf guard;
    g_steps_left = kStepBudget;
    g_guard = &guard;
    const bool read = setjmp(guard) == 0 && read_cff(b, cff, *engine, glyphs, reason);
    g_guard = nullptr;
    if (!read) return false;
    font.glyph_count = glyphs;
  }
  engine->info.numGlyphs = static_cast<int>(font.glyph_count);
  font.engine = engine;
  return true;
}

uint32_t glyph_index(const FontFile& font, char32_t c) {
  const Bytes b{font.data, font.size};
  const uint64_t at = font.cmap;
  uint32_t glyph = 0;
  if (font.cmap_format == 12) {
    uint32_t low = 0, high = b.u32(at + 12);
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      const uint64_t group = at + 16 + 12 * uint64_t{mid};
      if (c < b.u32(group)) {
        high = mid;
      } else if (c > b.u32(group + 4)) {
        low = mid + 1;
      } else {
        glyph = b.u32(group + 8) + (c - b.u32(group));
        break;
      }
    }
  } else if (font.cmap_format == 4 && c <= 0xFFFF) {
    const uint32_t segments = b.u16(at + 6) / 2;
    const uint64_t ends = at + 14, starts = at + 16 + 2 * uint64_t{segments};
    const uint64_t deltas = starts + 2 * uint64_t{segments}, ranges = deltas + 2 * uint64_t{segments};
    uint32_t low = 0, high = segments;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      if (c > b.u16(ends + 2 * uint64_t{mid})) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low < segments && c >= b.u16(starts + 2 * uint64_t{low})) {
      const uint32_t first = b.u16(starts + 2 * uint64_t{low});
      const uint32_t delta = b.u16(deltas + 2 * uint64_t{low});
      const uint64_t range_at = ranges + 2 * uint64_t{low};
      const uint32_t range = b.u16(range_at);
      if (range == 0) {
        glyph = (c + delta) & 0xFFFF;
      } else {
        const uint64_t entry = range_at + range + 2 * uint64_t{c - first};
        if (entry + 2 <= at + font.cmap_length) {
          glyph = b.u16(entry);
          if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
        }
      }
    }
  }
  return glyph < font.glyph_count ? glyph : 0;
}

bool glyph_outline(const FontFile& font, uint32_t glyph, GlyphOutline& outline) {
  outline = GlyphOutline{};
  if (glyph >= font.glyph_count || !font.engine) return false;
  const FontEngine& e = *font.engine;
  const Bytes b{font.data, font.size};
  const uint32_t metric = std::min(glyph, font.long_metrics - 1);
  outline.advance = static_cast<float>(b.u16(font.hmtx + 4 * uint64_t{metric}));
  if (e.cff) {
    // The glyph's CharStrings entry, from its offset to the next one's.
    const Bytes cff{e.cff_data, e.cff_length};
    uint64_t start, end;
    if (!index_offset(cff, e.charstrings, glyph, start) || !index_offset(cff, e.charstrings, glyph + 1, end) ||
        !has_font_dict(e, glyph)) {
      return false;
    }
  } else {
    int visits = 0;
    float largest;
    if (!check_glyph(font, e, glyph, 0, visits, largest)) return false;
  }
  stbtt_vertex* volatile vertices = nullptr;
  volatile int count = 0;
  jmp_buf guard;
  g_steps_left = kStepBudget;
  g_guard = &guard;
  if (setjmp(guard) == 0) {
    stbtt_vertex* v = nullptr;
    count = stbtt_GetGlyphShape(&e.info, static_cast<int>(glyph), &v);
    vertices = v;
    g_guard = nullptr;
  } else {
    // The interpretation ran out of steps in its counting pass, before it
    // allocated anything.
    g_guard = nullptr;
    return false;
  }
  float x = 0, y = 0;
  bool open = false;
  for (int i = 0; i < count; ++i) {
    const stbtt_vertex& v = vertices[i];
    const float vx = v.x, vy = v.y;
    switch (v.type) {
      case STBTT_vmove:
        if (open) outline.steps.push_back({PathStep::close, {}, {}});
        outline.steps.push_back({PathStep::move, {vx}, {vy}});
        open = true;
        break;
      case STBTT_vline:
        if (open) outline.steps.push_back({PathStep::line, {vx}, {vy}});
        break;
      case STBTT_vcurve: {
        // A quadratic curve as the cubic that draws it.
        const float qx = v.cx, qy = v.cy;
        if (open) outline.steps.push_back({PathStep::curve,
                                 {x + 2 * (qx - x) / 3, vx + 2 * (qx - vx) / 3, vx},
                                 {y + 2 * (qy - y) / 3, vy + 2 * (qy - vy) / 3, vy}});
        break;
      }
      case STBTT_vcubic:
        if (open) outline.steps.push_back({PathStep::curve, {float(v.cx), float(v.cx1), vx},
                                 {float(v.cy), float(v.cy1), vy}});
        break;
      default:
        break;
    }
    x = vx;
    y = vy;
  }
  if (open) outline.steps.push_back({PathStep::close, {}, {}});
  free(vertices);
  return true;
}

}  // namespace varendil
