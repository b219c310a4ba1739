// SPDX-License-Identifier: MIT
#include "pdf/glyph_fonts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "fonts/glyph_outline.h"
#include "pdf/content_stream.h"
#include "pdf/pdf_format.h"

namespace varendil {

namespace {

std::string reference(int64_t number) { return std::to_string(number) + " 0 R"; }

// PDF's path operators.
constexpr OutlineWords kPathWords = {"m ", "l ", "c ", "h "};

// A glyph's content stream: its width and bounds (d1: the glyph is a shape,
// painted in the text's colour), then its outline, filled. The numbers are
// the PostScript stream's for the same glyph.
std::string glyph_procedure(const JobGlyph& g, const std::vector<CellStep>& path) {
  std::string text;
  append_numbers(text, {600L * g.columns, 0L, long{g.bounds[0]}, long{g.bounds[1]},
                        long{g.bounds[2]}, long{g.bounds[3]}});
  text += "d1\n";
  append_outline(text, path, kPathWords);
  if (!path.empty()) text += "f\n";
  return text;
}

// Writes `text` as the document's next object, a stream, deflated where
// that makes the object smaller (a short outline is not); returns its
// number.
int64_t write_stream(PdfDocument& doc, const std::string& text) {
  static constexpr std::string_view kFilter = " /Filter /FlateDecode";
  const std::string packed = deflated(text);
  const bool deflate = packed.size() + kFilter.size() < text.size();
  const std::string& data = deflate ? packed : text;
  const int64_t number = begin_pdf_object(doc);
  write_pdf_bytes(doc, "<< /Length " + std::to_string(data.size()) +
                           std::string(deflate ? kFilter : "") + " >>\nstream\n");
  write_pdf_bytes(doc, data);
  write_pdf_bytes(doc, "\nendstream\nendobj\n");
  return number;
}

// Appends `c` in UTF-16BE as hexadecimal digits: a surrogate pair beyond
// U+FFFF.
void append_utf16(std::string& text, char32_t c) {
  char units[16];
  if (c < 0x10000) {
    snprintf(units, sizeof units, "%04X", static_cast<unsigned>(c));
  } else {
    const unsigned v = static_cast<unsigned>(c) - 0x10000;
    snprintf(units, sizeof units, "%04X%04X", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
  }
  text += units;
}

// The /ToUnicode map of a glyph font holding the glyphs first to last - 1:
// each code to its character, the space to U+0020.
std::string unicode_map(const GlyphSet& set, size_t first, size_t last) {
  std::string text =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  // A block of the map holds at most 100 entries.
  constexpr size_t kMostPerBlock = 100;
  const size_t entries = last - first + 1;
  char line[32];
  for (size_t entry = 0; entry < entries; ++entry) {
    if (entry % kMostPerBlock == 0) {
      snprintf(line, sizeof line, "%zu beginbfchar\n", std::min(kMostPerBlock, entries - entry));
      text += line;
    }
    const bool space = entry == 0;
    const uint8_t code = space ? kGlyphSpace : glyph_code(static_cast<uint16_t>(first + entry));
    snprintf(line, sizeof line, "<%02X> <", code);
    text += line;
    append_utf16(text, space ? U' ' : set.glyphs[first + entry - 1].code);
    text += ">\n";
    if (entry % kMostPerBlock == kMostPerBlock - 1 || entry + 1 == entries) text += "endbfchar\n";
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return text;
}

}  // namespace

std::string pdf_glyph_font_name(size_t font) { return "/G" + std::to_string(font); }

GlyphRuns pdf_glyph_runs(const GlyphSet& set) {
  GlyphRuns runs;
  runs.set = &set;
  runs.codes = &kPdfLineEscapes;
  for (size_t f = 0; f < glyph_font_count(set); ++f) {
    runs.run_start.push_back(")Tj" + pdf_glyph_font_name(f) + " 1 Tf(");
    runs.run_end.push_back(")Tj" + std::string(kPdfCourierName) + " 1 Tf(");
  }
  return runs;
}

// Each font is drawn as the PostScript stream's glyph fonts are: 1000
// units to the em, every glyph 600 wide (1200 a wide one, 0 a mark) at
// the codes the paginator writes, the space at 32. The space's empty
// glyph is one stream for all of them.
std::string write_pdf_glyph_fonts(PdfDocument& doc, const GlyphSet& set) {
  GlyphOutlines outlines(set);
  std::vector<CellStep> scratch;
  std::string resources;
  const int64_t space = write_stream(doc, "600 0 0 0 0 0 d1\n");
  char line[128];
  for (size_t f = 0; f < glyph_font_count(set); ++f) {
    const size_t first = f * kGlyphsPerFont;
    const size_t last = std::min(set.glyphs.size(), first + kGlyphsPerFont);
    std::string procedures = "/space " + reference(space);
    std::string differences = std::to_string(kGlyphSpace) + " /space";
    int32_t box[4] = {0, 0, 0, 0};
    uint16_t widths[256] = {};
    widths[kGlyphSpace] = 600;
    int last_code = kGlyphSpace;
    for (size_t i = first; i < last; ++i) {
      const JobGlyph& g = set.glyphs[i];
      const int64_t procedure = write_stream(doc, glyph_procedure(g, glyph_cells(outlines, g, scratch)));
      const std::string name = glyph_name(g.code);
      const int code = glyph_code(static_cast<uint16_t>(i + 1));
      const bool breaks = (i - first) % 8 == 7;
      procedures += (breaks ? "\n/" : " /") + name + " " + reference(procedure);
      if (code != last_code + 1) {
        differences += ' ';
        differences += std::to_string(code);
      }
      differences += (breaks ? "\n/" : " /") + name;
      widths[code] = static_cast<uint16_t>(600 * g.columns);
      last_code = code;
      box[0] = std::min(box[0], g.bounds[0]);
      box[1] = std::min(box[1], g.bounds[1]);
      box[2] = std::max(box[2], g.bounds[2]);
      box[3] = std::max(box[3], g.bounds[3]);
    }
    const int64_t map = write_stream(doc, unicode_map(set, first, last));
    std::string width_list;
    for (int code = kGlyphSpace; code <= last_code; ++code) {
      width_list += std::to_string(widths[code]);
      width_list += (code - kGlyphSpace) % 16 == 15 ? '\n' : ' ';
    }
    const int64_t font = begin_pdf_object(doc);
    snprintf(line, sizeof line,
             "<< /Type /Font /Subtype /Type3\n/FontBBox [%d %d %d %d] "
             "/FontMatrix [0.001 0 0 0.001 0 0]\n",
             box[0], box[1], box[2], box[3]);
    write_pdf_bytes(doc, line);
    write_pdf_bytes(doc, "/CharProcs << " + procedures + " >>\n");
    write_pdf_bytes(doc, "/Encoding << /Type /Encoding /Differences [" + differences + "] >>\n");
    write_pdf_bytes(doc, "/FirstChar " + std::to_string(kGlyphSpace) + " /LastChar " + std::to_string(last_code) + " /Widths [" +
                             width_list + "]\n");
    write_pdf_bytes(doc, "/Resources << >> /ToUnicode " + reference(map) + " >>\nendobj\n");
    resources += ' ';
    resources += pdf_glyph_font_name(f) + " " + reference(font);
  }
  return resources;
}

}  // namespace varendil
