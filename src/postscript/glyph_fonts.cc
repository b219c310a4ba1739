// SPDX-License-Identifier: MIT
#include "postscript/glyph_fonts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "fonts/glyph_outline.h"
#include "io/output_stream.h"

namespace varendil {

namespace {

// The short names the glyph fonts define for the path operators.
constexpr OutlineWords kPathWords = {"m ", "l ", "c ", "h "};

// The procedure that draws one glyph: its width and bounds for the cache,
// then its outline, filled.
void append_glyph(std::string& text, const JobGlyph& g, const std::vector<CellStep>& path) {
  text += '/';
  text += glyph_name(g.code);
  text += " { ";
  append_numbers(text, {600L * g.columns, 0L, long{g.bounds[0]}, long{g.bounds[1]},
                        long{g.bounds[2]}, long{g.bounds[3]}});
  text += "setcachedevice\n";
  append_outline(text, path, kPathWords);
  text += path.empty() ? "} def\n" : "f } def\n";
}

// Every glyph code as a string holds it.
constexpr LineEscapes glyph_code_escapes() {
  LineEscapes table = {};
  for (int c = 0; c < 256; ++c) {
    LineEscape& e = table.of[c];
    if (c < 32 || c == 127 || c == '(' || c == ')' || c == '\\') {
      e.bytes[0] = '\\';
      e.bytes[1] = static_cast<char>('0' + (c >> 6));
      e.bytes[2] = static_cast<char>('0' + ((c >> 3) & 7));
      e.bytes[3] = static_cast<char>('0' + (c & 7));
      e.length = 4;
    } else {
      e.bytes[0] = static_cast<char>(c);
      e.length = 1;
    }
  }
  return table;
}

constexpr LineEscapes kGlyphCodeEscapes = glyph_code_escapes();

}  // namespace

GlyphRuns postscript_glyph_runs(const GlyphSet& set) {
  GlyphRuns runs;
  runs.set = &set;
  runs.codes = &kGlyphCodeEscapes;
  for (size_t f = 0; f < glyph_font_count(set); ++f) {
    runs.run_start.push_back(")show(");
    runs.run_end.push_back(")g" + std::to_string(f) + "(");
  }
  return runs;
}

// Each font is a dictionary of its own, its outlines drawn with short names
// that its BuildGlyph finds by having the font's dictionary on the stack.
// Written a font at a time, so that only one font's text is held (the
// thousands of glyphs of a CJK job make megabytes).
void write_glyph_fonts(OutputStream& out, const GlyphSet& set, float font_size) {
  GlyphOutlines outlines(set);
  std::vector<CellStep> scratch;
  std::string text;
  const size_t fonts = glyph_font_count(set);
  char line[128];
  for (size_t f = 0; f < fonts; ++f) {
    text.clear();
    const size_t first = f * kGlyphsPerFont;
    const size_t last = std::min(set.glyphs.size(), first + kGlyphsPerFont);
    int32_t box[4] = {0, 0, 0, 0};
    for (size_t i = first; i < last; ++i) {
      const JobGlyph& g = set.glyphs[i];
      box[0] = std::min(box[0], g.bounds[0]);
      box[1] = std::min(box[1], g.bounds[1]);
      box[2] = std::max(box[2], g.bounds[2]);
      box[3] = std::max(box[3], g.bounds[3]);
    }
    snprintf(line, sizeof line, "/VarendilGlyphs%zu 16 dict begin\n", f);
    text += line;
    text += "/FontType 3 def\n";
    text += "/FontMatrix [0.001 0 0 0.001 0 0] def\n";
    snprintf(line, sizeof line, "/FontBBox [%d %d %d %d] def\n", box[0], box[1], box[2], box[3]);
    text += line;
    text += "/Encoding 256 array def\n";
    text += "0 1 255 { Encoding exch /.notdef put } for\n";
    text += "Encoding " + std::to_string(kGlyphSpace) + " /space put\n";
    for (size_t i = first; i < last; ++i) {
      snprintf(line, sizeof line, "Encoding %u /%s put\n",
               glyph_code(static_cast<uint16_t>(i + 1)), glyph_name(set.glyphs[i].code).c_str());
      text += line;
    }
    text += "/m /moveto load def /l /lineto load def /c /curveto load def\n";
    text += "/h /closepath load def /f /fill load def\n";
    snprintf(line, sizeof line, "/CharProcs %zu dict def\n", last - first + 2);
    text += line;
    text += "CharProcs begin\n";
    text += "/.notdef { 600 0 0 0 0 0 setcachedevice } def\n";
    text += "/space { 600 0 0 0 0 0 setcachedevice } def\n";
    for (size_t i = first; i < last; ++i) {
      const JobGlyph& g = set.glyphs[i];
      append_glyph(text, g, glyph_cells(outlines, g, scratch));
    }
    text += "end\n";
    text += "/BuildGlyph { exch begin CharProcs exch 2 copy known not { pop /.notdef } if\n";
    text += "get exec end } bind def\n";
    text += "/BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind def\n";
    snprintf(line, sizeof line, "currentdict end /VarendilGlyphs%zu exch definefont pop\n", f);
    text += line;
    snprintf(line, sizeof line, "/G%zu /VarendilGlyphs%zu findfont %.2f scalefont def\n", f, f,
             static_cast<double>(font_size));
    text += line;
    snprintf(line, sizeof line, "/g%zu { currentfont exch G%zu setfont show setfont } bind def\n",
             f, f);
    text += line;
    const std::string bytes = stream_form(text);
    append_output(out, bytes.data(), bytes.size());
  }
}

}  // namespace varendil
