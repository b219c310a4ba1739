// SPDX-License-Identifier: MIT
#include "fonts/font_file.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varendil {
namespace {

constexpr const char* kNotoMono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";

std::vector<unsigned char> bytes_of(const std::string& path) {
  const std::string text = testing::read_file(path);
  if (text == "<missing>") return {};
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Each font of the default list that the tests install: its outlines
// (TrueType or CFF), its character map and its em.
TEST(FontFile, ReadsTheInstalledFonts) {
  const struct {
    const char* path;
    char32_t c;
    uint32_t em;
  } cases[] = {
      {kNotoMono, 0x3b1, 1000},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0x2500, 2048},
      {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0x65e5, 256},
      {"/usr/share/fonts/opentype/unifont/unifont.otf", 0xac00, 64},
  };
  int read = 0;
  for (const auto& c : cases) {
    const std::vector<unsigned char> bytes = bytes_of(c.path);
    if (bytes.empty()) continue;
    FontFile font;
    std::string reason;
    ASSERT_TRUE(read_font(bytes.data(), bytes.size(), font, reason)) << c.path << ": " << reason;
    EXPECT_EQ(font.units_per_em, c.em) << c.path;
    const uint32_t glyph = glyph_index(font, c.c);
    ASSERT_NE(glyph, 0u) << c.path;
    GlyphOutline outline;
    ASSERT_TRUE(glyph_outline(font, glyph, outline)) << c.path;
    EXPECT_GT(outline.advance, 0) << c.path;
    ASSERT_GE(outline.steps.size(), 4u) << c.path;
    EXPECT_EQ(outline.steps.front().kind, PathStep::move) << c.path;
    EXPECT_EQ(outline.steps.back().kind, PathStep::close) << c.path;
    EXPECT_EQ(glyph_index(font, 0x10fffd), 0u) << c.path << ": a private character";
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "none of the fonts is installed (fonts-noto-mono, fonts-unifont, ...)";
}

// Of a collection, the first font: the seed holds a DejaVu subset (Å, ñ)
// and a Noto one (Greek, Cyrillic).
TEST(FontFile, ACollectionGivesItsFirstFont) {
  const std::vector<unsigned char> bytes =
      bytes_of(std::string(VARENDIL_SOURCE_DIR) + "/fuzz/seeds/font_file/collection.ttc");
  ASSERT_FALSE(bytes.empty());
  FontFile font;
  std::string reason;
  ASSERT_TRUE(read_font(bytes.data(), bytes.size(), font, reason)) << reason;
  EXPECT_EQ(font.units_per_em, 2048u);
  EXPECT_NE(glyph_index(font, 0xc5), 0u);
  EXPECT_EQ(glyph_index(font, 0x3b1), 0u);
}

void put16(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  b[at] = static_cast<unsigned char>(v >> 8);
  b[at + 1] = static_cast<unsigned char>(v);
}
void put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xffff);
}
// The offset of the directory record of `tag`.
size_t record_of(const std::vector<unsigned char>& b, const char* tag) {
  const size_t tables = size_t{b[4]} << 8 | b[5];
  for (size_t i = 0; i < tables; ++i) {
    if (memcmp(&b[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
  }
  return 0;
}
uint32_t get32(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// A damaged font is refused with a reason, never followed outside its
// bytes (the sanitizer builds run this too).
TEST(FontFile, DamagedFontsAreRefused) {
  const std::vector<unsigned char> real = bytes_of(kNotoMono);
  if (real.empty()) GTEST_SKIP() << "Noto Sans Mono (fonts-noto-mono) is not installed";
  using Damage = void (*)(std::vector<unsigned char>&);
  const struct {
    const char* what;
    Damage damage;
  } cases[] = {
      {"empty", [](std::vector<unsigned char>& b) { b.clear(); }},
      {"the directory cut short", [](std::vector<unsigned char>& b) { b.resize(40); }},
      {"cut in half", [](std::vector<unsigned char>& b) { b.resize(b.size() / 2); }},
      {"one byte short", [](std::vector<unsigned char>& b) { b.pop_back(); }},
      {"text, not a font", [](std::vector<unsigned char>& b) {
         const char text[] = "just some text that is no font at all\n";
         b.assign(text, text + sizeof text);
       }},
      {"more tables than the file holds", [](std::vector<unsigned char>& b) { put16(b, 4, 0xffff); }},
      {"a table beyond the end", [](std::vector<unsigned char>& b) {
         put32(b, record_of(b, "cmap") + 8, 0xfffffff0);
       }},
      {"a table that runs past the end", [](std::vector<unsigned char>& b) {
         put32(b, record_of(b, "glyf") + 12, 0x7fffffff);
       }},
      {"no em", [](std::vector<unsigned char>& b) { put16(b, get32(b, record_of(b, "head") + 8) + 18, 0); }},
      {"an unknown loca format", [](std::vector<unsigned char>& b) {
         put16(b, get32(b, record_of(b, "head") + 8) + 50, 7);
       }},
      {"no glyphs", [](std::vector<unsigned char>& b) { put16(b, get32(b, record_of(b, "maxp") + 8) + 4, 0); }},
      {"more metrics than glyphs", [](std::vector<unsigned char>& b) {
         put16(b, get32(b, record_of(b, "hhea") + 8) + 34, 0xffff);
       }},
      {"a cmap subtable beyond the table", [](std::vector<unsigned char>& b) {
         const size_t cmap = get32(b, record_of(b, "cmap") + 8);
         const size_t subtables = size_t{b[cmap + 2]} << 8 | b[cmap + 3];
         for (size_t i = 0; i < subtables; ++i) put32(b, cmap + 8 + 8 * i, 0x7ffffff0);
       }},
      {"a loca too short for its glyphs", [](std::vector<unsigned char>& b) {
         put32(b, record_of(b, "loca") + 12, 8);
       }},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes = real;
    c.damage(bytes);
    bytes.shrink_to_fit();
    FontFile font;
    std::string reason;
    EXPECT_FALSE(read_font(bytes.data(), bytes.size(), font, reason)) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
  }
}

// A CFF glyph whose CharStrings offsets leave the table is refused, and
// only it: the font and its other glyphs are read. The INDEX's last offset
// outside the table refuses the font.
TEST(FontFile, ADamagedCharStringsOffsetRefusesItsGlyphs) {
  const std::vector<unsigned char> real =
      bytes_of(std::string(VARENDIL_SOURCE_DIR) + "/fuzz/seeds/font_file/unifont.otf");
  ASSERT_FALSE(real.empty());
  // The seed's CharStrings INDEX, where its Top DICT puts it: 4 glyphs,
  // their offsets a byte each (the first 1).
  const size_t charstrings = get32(real, record_of(real, "CFF ") + 8) + 92;
  ASSERT_EQ(size_t{real[charstrings]} << 8 | real[charstrings + 1], 4u);
  ASSERT_EQ(real[charstrings + 2], 1u);
  ASSERT_EQ(real[charstrings + 3], 1u);
  const size_t offsets = charstrings + 3;
  FontFile font;
  std::string reason;
  ASSERT_TRUE(read_font(real.data(), real.size(), font, reason)) << reason;
  ASSERT_EQ(font.glyph_count, 4u);
  GlyphOutline outline;
  for (uint32_t g = 0; g < 4; ++g) ASSERT_TRUE(glyph_outline(font, g, outline)) << g;

  // The offset between glyphs 1 and 2 past the table's end.
  std::vector<unsigned char> bytes = real;
  bytes[offsets + 2] = 0xFF;
  ASSERT_TRUE(read_font(bytes.data(), bytes.size(), font, reason)) << reason;
  EXPECT_TRUE(glyph_outline(font, 0, outline));
  EXPECT_FALSE(glyph_outline(font, 1, outline));
  EXPECT_TRUE(outline.steps.empty());
  EXPECT_FALSE(glyph_outline(font, 2, outline));
  EXPECT_TRUE(glyph_outline(font, 3, outline));
  EXPECT_FALSE(outline.steps.empty());

  bytes = real;
  bytes[offsets + 4] = 0xFF;  // the last
  EXPECT_FALSE(read_font(bytes.data(), bytes.size(), font, reason));
  EXPECT_EQ(reason, "damaged CFF table");
}

// Bytes damaged at random, in the seeds of every kind (TrueType, CFF, a
// collection): whatever is read, every glyph is drawn or refused.
TEST(FontFile, RandomDamageIsReadOrRefused) {
  std::mt19937 random(24);
  for (const char* seed : {"noto-mono.ttf", "unifont.otf", "collection.ttc"}) {
    const std::vector<unsigned char> real =
        bytes_of(std::string(VARENDIL_SOURCE_DIR) + "/fuzz/seeds/font_file/" + seed);
    ASSERT_FALSE(real.empty()) << seed;
    for (int round = 0; round < 400; ++round) {
      std::vector<unsigned char> bytes = real;
      for (int k = 0; k < 1 + round % 8; ++k) {
        bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
      }
      FontFile font;
      std::string reason;
      if (!read_font(bytes.data(), bytes.size(), font, reason)) continue;
      GlyphOutline outline;
      for (uint32_t g = 0; g < font.glyph_count; ++g) glyph_outline(font, g, outline);
      for (char32_t c : {U'A', char32_t{0x3b1}, char32_t{0x65e5}}) {
        EXPECT_LT(glyph_index(font, c), std::max(font.glyph_count, 1u));
      }
    }
  }
}

}  // namespace
}  // namespace varendil
