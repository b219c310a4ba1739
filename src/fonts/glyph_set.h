// SPDX-License-Identifier: MIT
// The glyphs a job prints from font files: the run's list of fonts, the
// characters beyond Courier's repertoire that its files hold, and for each
// of them the outline of the first font that has it (or a box), scaled
// into Courier's cell. Built by the look-ahead before the first page and
// read by the writers of the stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/font_file.h"
#include "host/font_places.h"

namespace varendil {

/// The environment variable that lists the font files.
constexpr const char* kFontsVariable = "VARENDIL_FONTS";

/// One font file of the run's list, opened when a character first needs it.
struct FontSource {
  std::string path;
  /// Named by the user: a file that is missing is warned about too.
  bool named = false;
  enum class State : uint8_t { unread, usable, skipped } state = State::unread;
  MappedFile file;
  FontFile font;
  bool damage_reported = false;
};

/// One step of a glyph's outline once fitted into its cells: as PathStep,
/// in whole units (half the size, for the thousands of glyphs of a CJK job).
struct CellStep {
  PathStep::Kind kind;
  int16_t x[3], y[3];
};

/// One glyph of the job. Its outline is in the units of a Courier of
/// 1000 to the em: x from the left edge of its cell (600 wide, 1200 for a
/// wide character), y up from Courier's baseline. A mark's outline stands
/// over the cell before it (x below 0).
struct JobGlyph {
  char32_t code = 0;
  /// The columns it takes: 0 for a mark, 1, or 2 for a wide character.
  uint8_t columns = 1;
  /// No font has it: its outline is a box.
  bool boxed = false;
  /// The font of the set's list that serves it, and its glyph there.
  uint16_t source = 0;
  uint32_t index = 0;
  /// A box's outline, and that of each of the first kFewGlyphs glyphs of
  /// a job. The others keep none: the thousands of a CJK job would hold
  /// megabytes; glyph_cells reads them again.
  std::vector<CellStep> path;
  /// The bounds of the outline: x0, y0, x1, y1 (all 0 when it is empty).
  int32_t bounds[4] = {0, 0, 0, 0};
};

/// The code a space takes in every glyph font.
constexpr uint8_t kGlyphSpace = 32;

/// The glyph fonts' codes, in the order they are given out: the printable
/// ASCII bytes after the space but the parentheses and the backslash, and
/// 128 to 255, which a string holds as they are (the control bytes and DEL
/// are left out, which a string would hold only escaped).
struct GlyphCodes {
  uint8_t of[219] = {};
  constexpr GlyphCodes() {
    size_t n = 0;
    for (int c = 33; c < 256; ++c) {
      if (c == '(' || c == ')' || c == '\\' || c == 127) continue;
      of[n++] = static_cast<uint8_t>(c);
    }
  }
};
constexpr GlyphCodes kGlyphCodes;
/// How many glyphs one glyph font holds.
constexpr size_t kGlyphsPerFont = sizeof kGlyphCodes.of;
static_assert(kGlyphCodes.of[kGlyphsPerFont - 1] == 255, "the codes run to 255");

/// The first glyphs of a job, as many as this, keep their outlines from
/// the look-ahead (the writers need not read them again); while a job holds
/// fewer, its fonts' pages are given back after every glyph read.
constexpr size_t kFewGlyphs = 64;

/// What the set says of a character: not met, printed as nothing, or the
/// number (from 1) of its glyph in JobGlyph order.
constexpr uint16_t kNotMet = 0;
constexpr uint16_t kPrintsNothing = 0xFFFF;
/// The most glyphs one job holds; characters beyond them print as '?'.
constexpr size_t kMostGlyphs = 0xFFFE;

/// A block of 256 code points' entries in GlyphSet::plane0 where no
/// character has been met: all kNotMet, shared by every such block.
inline constexpr uint16_t kUnmetBlock[256] = {};

/// GlyphSet::plane0 before any character is met.
constexpr std::array<const uint16_t*, 256> unmet_plane() {
  std::array<const uint16_t*, 256> plane{};
  for (const uint16_t*& block : plane) block = kUnmetBlock;
  return plane;
}

/// A table of an entry for every pair of bytes, 0 until set: its pages take
/// room only where entries are set, a few for a job's characters. Empty
/// until made.
struct PairTable {
  static constexpr size_t kEntries = 0x10000;
  struct Free {
    void operator()(uint16_t* table) const;
  };
  std::unique_ptr<uint16_t[], Free> entries;
  bool empty() const { return entries == nullptr; }
  const uint16_t* data() const { return entries.get(); }
  uint16_t operator[](size_t i) const { return entries[i]; }
};

/// The job's glyph set; one for the run.
struct GlyphSet {
  /// Glyphs from fonts are wanted (the font list is not empty).
  bool enabled = false;
  std::vector<FontSource> fonts;
  std::vector<JobGlyph> glyphs;
  /// Per code point of the Basic Multilingual Plane, in blocks of 256:
  /// plane0[c >> 8][c & 0xFF]. A block where no character is met yet is
  /// kUnmetBlock, so that a look-up needs no test.
  std::array<const uint16_t*, 256> plane0 = unmet_plane();
  /// The blocks of plane0 that characters are met in.
  std::vector<std::unique_ptr<uint16_t[]>> plane0_blocks;
  /// Per glyph number (from 1): its glyph font << 16 | its columns << 8 |
  /// its code, for the paginator's look-up.
  std::vector<uint32_t> placement;
  /// Per pair of bytes (at its pair_index): where they are the UTF-8 form
  /// of a character whose glyph takes one column, its glyph font + 1 << 8 |
  /// its code; 0 for every other pair (and for the glyph fonts from the
  /// 255th on). The paginator's look-up, without decoding, within a run of
  /// two-byte characters (Greek, Cyrillic, Hebrew); made with the first
  /// character of the Basic Multilingual Plane.
  PairTable pair_glyphs;
  std::unordered_map<char32_t, uint16_t> other_planes;
  /// The characters that no font had, counted at each occurrence, and the
  /// first of them: its file and byte offset there.
  uint64_t missing = 0;
  char32_t first_missing = 0;
  std::string first_missing_file;
  uint64_t first_missing_offset = 0;
  /// Its line (from 1), once the look-ahead has counted it; 0 before.
  int64_t first_missing_line = 0;
};

/// Sets up `set` with the fonts of `list` (paths in the host's path-list
/// form): all of them named by the user; an empty list leaves the fallback
/// off. Never fails: the files are read when first needed.
void use_font_list(GlyphSet& set, const std::string& list);

/// Sets up `set` with the fonts the environment names (VARENDIL_FONTS),
/// else the host's default list. Never fails.
void use_environment_fonts(GlyphSet& set);

/// The entry of pair_glyphs for the two bytes at `p`: one load of them.
inline unsigned pair_index(const unsigned char* p) {
  uint16_t pair;
  memcpy(&pair, p, sizeof pair);
  return pair;
}

/// What the set says of `c`: kNotMet, kPrintsNothing or its glyph number.
inline uint16_t glyph_number(const GlyphSet& set, char32_t c) {
  if (c < 0x10000) return set.plane0[c >> 8][c & 0xFF];
  const auto found = set.other_planes.find(c);
  return found == set.other_planes.end() ? kNotMet : found->second;
}

/// The glyph font that glyph number `n` is in, from 0.
inline size_t glyph_font(uint16_t n) { return (n - 1u) / kGlyphsPerFont; }

/// The code of glyph number `n` in its glyph font (one of kGlyphCodes).
inline uint8_t glyph_code(uint16_t n) { return kGlyphCodes.of[(n - 1u) % kGlyphsPerFont]; }

/// How many glyph fonts the set's glyphs fill.
inline size_t glyph_font_count(const GlyphSet& set) {
  return (set.glyphs.size() + kGlyphsPerFont - 1) / kGlyphsPerFont;
}

/// Adds the character `c`, which Courier lacks, found at byte `offset` of
/// `file`: its glyph from the first font that has it (reading the fonts it
/// needs, each that cannot be read skipped with one warning on the error
/// stream), or a box, counted as missing. A character that takes no column
/// and is no mark prints nothing. When not one font of the list can be
/// read, nothing is added: the characters print as without fonts. Never
/// fails; the set is left as it is when it is full.
void add_character(GlyphSet& set, char32_t c, const std::string& file, uint64_t offset);

/// Releases the fonts' files. Never fails.
void close_fonts(GlyphSet& set);

/// The fonts of a set, opened again for the writers of its glyph fonts,
/// and released when it goes.
struct GlyphOutlines {
  explicit GlyphOutlines(const GlyphSet& set);
  ~GlyphOutlines();
  GlyphOutlines(const GlyphOutlines&) = delete;
  GlyphOutlines& operator=(const GlyphOutlines&) = delete;
  std::vector<FontSource> fonts;
};

/// The outline of `g`, a glyph of the set that `outlines` was made from,
/// fitted into its cells as the set fitted it: as it is kept, else read
/// again from its font (the same bytes on every host). Empty where the font
/// can no longer be read. Never fails.
const std::vector<CellStep>& glyph_cells(GlyphOutlines& outlines, const JobGlyph& g,
                                         std::vector<CellStep>& scratch);

}  // namespace varendil
