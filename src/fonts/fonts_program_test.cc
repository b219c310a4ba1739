// SPDX-License-Identifier: MIT
// Every script on the page: the built program converts texts of many
// scripts with the fonts the tests install, to a PostScript stream and to
// a PDF; Ghostscript (and for the PDF pdftotext) reads the characters
// back, and the pages render their ink in the right cells.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/layout.h"
#include "pdf/pdf_test_support.h"
#include "testing/test_support.h"
#include "text/character_width.h"
#include "text/utf8.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::shell_output;
using testing::TempDir;
using testing::write_file;

const char* const kFonts[] = {
    "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/opentype/unifont/unifont.otf",
};

// The installed fonts of the list, as VARENDIL_FONTS names them; "" when
// one is missing.
std::string font_list() {
  std::string list;
  for (const char* font : kFonts) {
    if (!testing::file_exists(font)) return "";
    list += std::string(list.empty() ? "" : ":") + font;
  }
  return list;
}

// Runs the program on `text` at `columns` in portrait with the fonts of
// `fonts`; the stream is dir/out.ps, or the document `destination`.
testing::RunResult convert(const TempDir& dir, const std::string& text, int columns,
                           const std::string& fonts, const std::string& destination = "out.ps") {
  write_file(dir / "in.txt", text);
  setenv("VARENDIL_FONTS", fonts.c_str(), 1);
  return testing::spawn_varendil({"in.txt", destination, std::to_string(columns), "P"},
                                 testing::in_directory(dir));
}

// The two formats: the PostScript stream, read back by Ghostscript's
// txtwrite and rendered by Ghostscript, and the PDF, read back by
// pdftotext and rendered by MuPDF.
struct Format {
  const char* destination;
  bool pdf;
};
const Format kFormats[] = {{"out.ps", false}, {"out.pdf", true}};

// The text of the document at `path` as its format's reader gives it.
std::string read_back(const Format& format, const std::string& path) {
  return format.pdf ? shell_output("pdftotext -q -layout '" + path + "' - 2>&1")
                    : testing::rendered_text(path);
}

// Whether the tools that read and render `format` are at hand.
bool have_tools_for(const Format& format) {
  return testing::have_ghostscript() && (!format.pdf || have_pdf_tools());
}

// A page rendered as a grey map of 144 dots per inch, 0 black.
struct Picture {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height
               ? 255
               : static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
};

constexpr double kDotsPerPoint = 2;

Picture render_first_page(const std::string& document, const std::string& pgm, bool pdf = false) {
  if (pdf) {
    shell_output("mutool draw -q -r 144 -c gray -o '" + pgm + "' '" + document + "' 1 2>&1");
  } else {
    shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -dFirstPage=1 -dLastPage=1 -sDEVICE=pgmraw -r144 "
                 "-sOutputFile='" + pgm + "' '" + document + "' 2>&1");
  }
  Picture p;
  const std::string data = read_file(pgm);
  // "P5", then width, height and the largest value, with comment lines
  // ("# ...") between them; one white space before the dots.
  std::vector<int> numbers;
  size_t at = 2;
  while (numbers.size() < 3 && at < data.size()) {
    if (data[at] == '#') {
      at = data.find('\n', at);
      if (at == std::string::npos) return p;
    } else if (data[at] >= '0' && data[at] <= '9') {
      numbers.push_back(atoi(data.c_str() + at));
      while (at < data.size() && data[at] >= '0' && data[at] <= '9') ++at;
      continue;
    }
    ++at;
  }
  if (numbers.size() < 3 || data.compare(0, 2, "P5") != 0) return p;
  p.width = numbers[0];
  p.height = numbers[1];
  p.pixels = data.substr(at + 1);
  if (p.pixels.size() < static_cast<size_t>(p.width) * p.height) p.width = p.height = 0;
  return p;
}

// The dark dots in the cell of column `column` (from 0) of line `line`
// (from 0): from a little below the baseline to Courier's ascender.
int ink_in_cell(const Picture& p, const Layout& layout, int line, int column) {
  const double cell = 0.6 * layout.font_size;
  const double left = 1.5 / 2.54 * 72 + column * cell;
  const double spacing = layout.font_size + layout.line_gap;
  const double baseline_from_top = 1.5 / 2.54 * 72 + layout.font_size + line * spacing;
  int dark = 0;
  for (int y = static_cast<int>((baseline_from_top - 0.7 * layout.font_size) * kDotsPerPoint);
       y < static_cast<int>((baseline_from_top + 0.1 * layout.font_size) * kDotsPerPoint); ++y) {
    for (int x = static_cast<int>((left + 0.1 * cell) * kDotsPerPoint);
         x < static_cast<int>((left + 0.9 * cell) * kDotsPerPoint); ++x) {
      dark += p.at(x, y) < 128;
    }
  }
  return dark;
}

struct Script {
  const char* what;
  std::string line;
  bool covered;  // every character has a glyph in the fonts
  // What pdftotext reads back, where it is not the line: it takes a line
  // of a right-to-left script for one laid out from the right, and gives
  // the line printed in stored order reversed, between the marks of a
  // right-to-left embedding.
  std::string pdf_line = "";
};

const Script kScripts[] = {
    {"Greek", "Αλφάβητο Ελληνικά", true},
    {"Cyrillic", "Жук и ёж, Щука", true},
    {"Hebrew", "שלום עולם", true, "\u202b" "םלוע םולש" "\u202c"},
    {"CJK ideographs", "日本語の文章 中文", true},
    {"kana", "ひらがな カタカナ", true},
    {"Hangul", "한국어 조선말", true},
    {"box drawing", "┌──┬──┐ │ab│cd│ └──┴──┘", true},
    {"tree output", "├── src │   └── main.c", true},
    {"arrows and maths", "∀x∈ℝ: x² ≥ 0 → ∑ ∫ ≠ ≤ ⇒", true},
    {"marks without a precomposed form", "q\xcc\x81 x\xcc\x83 a\xe2\x83\x97", true},
    {"a mix on one line", "abc Ωμέγα Жж 日本 ─│ → x", true},
    {"emoji", "ok \xf0\x9f\x98\x80 ok", false},
};

// Each script's line is read back, its characters inked in their own
// cells below an ASCII ruler, wide ones in two; an emoji, which none of
// the fonts has, prints as a box and gives the warning. The PDF is read by
// the PDF tools without a word, and its /ToUnicode maps give back also the
// character printed as a box (as a surrogate pair).
TEST(Scripts, ReadBackAndInkInTheirCells) {
  const std::string fonts = font_list();
  if (fonts.empty()) GTEST_SKIP() << "the test fonts (fonts-noto-mono, ...) are not installed";
  const Layout layout = compute_layout(40, 'P');
  for (const Format& format : kFormats) {
    if (!have_tools_for(format)) GTEST_SKIP() << "Ghostscript, qpdf, mupdf-tools or poppler-utils missing";
    for (const Script& s : kScripts) {
      SCOPED_TRACE(format.destination);
      TempDir dir;
      const std::string document = dir / format.destination;
      const std::string ruler = "0123456789012345678901234567890123456789";
      const auto run = convert(dir, ruler + "\n" + s.line + "\n", 40, fonts, format.destination);
      EXPECT_EQ(run.status, 0) << s.what;
      if (s.covered) {
        EXPECT_EQ(run.err, "") << s.what;
      } else {
        EXPECT_EQ(run.err,
                  "** WARNING : 1 character had no glyph in the fonts; the first, U+1F600, in "
                  "'in.txt' line 2.\n")
            << s.what;
      }
      if (format.pdf) {
        EXPECT_EQ(pdf_tool_complaints(document), "") << s.what;
        EXPECT_EQ(check_pdf_structure(read_file(document)), "") << s.what;
      }
      if (s.covered || format.pdf) {
        const std::string text = read_back(format, document);
        const std::string& line = format.pdf && !s.pdf_line.empty() ? s.pdf_line : s.line;
        EXPECT_NE(text.find(line), std::string::npos) << s.what << ": read back\n" << text;
      }
      const Picture page = render_first_page(document, dir / "page.pgm", format.pdf);
      ASSERT_GT(page.width, 0) << s.what;
      // The ruler's digits are inked in their cells: the picture is placed
      // where the test thinks.
      for (int column = 0; column < 40; ++column) {
        ASSERT_GT(ink_in_cell(page, layout, 0, column), 0) << s.what << ": ruler column " << column;
      }
      // The cells of the characters: ink where a character other than a
      // space stands (a wide one in both), none past the line's end.
      int column = 0;
      size_t at = 0;
      const auto* bytes = reinterpret_cast<const unsigned char*>(s.line.data());
      while (at < s.line.size()) {
        char32_t c = bytes[at];
        size_t n = decode_utf8(bytes + at, s.line.size() - at, c);
        if (n == 0) n = 1;
        const int width = column_width(c);
        if (c != ' ' && width > 0) {
          for (int k = 0; k < width; ++k) {
            EXPECT_GT(ink_in_cell(page, layout, 1, column + k), 0)
                << s.what << ": U+" << std::hex << static_cast<unsigned>(c) << std::dec << " at column "
                << column + k;
          }
        }
        column += width;
        at += n;
      }
      EXPECT_EQ(ink_in_cell(page, layout, 1, column), 0) << s.what << ": past the end";
    }
  }
}

// A wide character takes two columns, for the cut at the width too: the
// line of ten ideographs at 15 columns keeps seven of them (14 columns) and
// cuts the eighth, which would cross the width; a tab after a wide
// character goes to the next stop counted in columns.
TEST(Scripts, WideCharactersTakeTwoColumns) {
  const std::string fonts = font_list();
  if (fonts.empty()) GTEST_SKIP() << "the test fonts (fonts-noto-mono, ...) are not installed";
  for (const Format& format : kFormats) {
    if (!have_tools_for(format)) GTEST_SKIP() << "Ghostscript, qpdf, mupdf-tools or poppler-utils missing";
    SCOPED_TRACE(format.destination);
    TempDir dir;
    const std::string document = dir / format.destination;
    const auto run = convert(dir, "一二三四五六七八九十\n日本\tx\n", 15, fonts, format.destination);
    ASSERT_EQ(run.status, 0);
    const std::string text = read_back(format, document);
    EXPECT_NE(text.find("一二三四五六七"), std::string::npos) << text;
    EXPECT_EQ(text.find("八"), std::string::npos) << text;
    const Layout layout = compute_layout(15, 'P');
    const Picture page = render_first_page(document, dir / "page.pgm", format.pdf);
    // 日本 fills columns 0 to 3, the tab 4 to 7, x stands at column 8.
    EXPECT_GT(ink_in_cell(page, layout, 1, 8), 0);
    EXPECT_EQ(ink_in_cell(page, layout, 1, 5), 0);
    EXPECT_EQ(ink_in_cell(page, layout, 0, 14), 0) << "the cut half-cell stays blank";
    // With --wrap the next ideograph goes on the next line; at a width of one
    // column, where none fits, each is printed on a line of its own all the
    // same (and the run ends).
    write_file(dir / "in.txt", "一二三四五六七八九十\n");
    for (const char* width : {"15", "1"}) {
      const auto wrapped = testing::spawn_varendil({"--wrap", "in.txt", format.destination, width, "P"},
                                                   testing::in_directory(dir));
      ASSERT_EQ(wrapped.status, 0) << width;
      const std::string lines = read_back(format, document);
      EXPECT_NE(lines.find("八"), std::string::npos) << width << "\n" << lines;
      if (format.pdf) {
        EXPECT_EQ(pdf_tool_complaints(document), "") << width;
      }
    }
  }
}

// A job of more glyphs than one glyph font holds fills several: 300
// ideographs, then a line that goes from the first font to the second and
// back at every character. Every line comes back; the PDF's lines switch
// between its fonts and the tools read it without a word.
TEST(Scripts, GlyphsBeyondOneFontFillSeveral) {
  const std::string fonts = font_list();
  if (fonts.empty()) GTEST_SKIP() << "the test fonts (fonts-noto-mono, ...) are not installed";
  std::vector<std::string> lines;
  std::string text;
  auto utf8 = [](char32_t c) {
    return std::string{static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
  };
  for (int line = 0; line < 15; ++line) {
    std::string ideographs;
    for (int k = 0; k < 20; ++k) ideographs += utf8(0x4E00 + 20 * line + k);
    lines.push_back(ideographs);
  }
  lines.push_back(utf8(0x4E00) + utf8(0x4E00 + 299) + utf8(0x4E01) + utf8(0x4E00 + 298) + "ab" +
                  utf8(0x4E00 + 297));
  for (const std::string& line : lines) text += line + "\n";
  for (const Format& format : kFormats) {
    if (!have_tools_for(format)) GTEST_SKIP() << "Ghostscript, qpdf, mupdf-tools or poppler-utils missing";
    SCOPED_TRACE(format.destination);
    TempDir dir;
    const std::string document = dir / format.destination;
    const auto run = convert(dir, text, 40, fonts, format.destination);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string back = read_back(format, document);
    for (const std::string& line : lines) EXPECT_NE(back.find(line), std::string::npos) << line << "\n" << back;
    if (format.pdf) {
      EXPECT_EQ(pdf_tool_complaints(document), "");
      const std::vector<std::string> pages = content_streams(read_file(document));
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_NE(pages[0].find(")Tj/G1 1 Tf("), std::string::npos);
    }
  }
}

// The two formats print the same pages with glyphs too: the stream and
// the PDF of texts with glyph runs in every place the line framing meets
// (a line's start and end, a tab, a wrapped or cut line, a form feed, the
// header and the line numbers, several files, a turned page), drawn by
// Ghostscript, are the same dots (but for a stroke that meets a dot's edge
// at 72 dots per inch, which the test leaves a few of).
TEST(Scripts, PdfPrintsTheStreamsPages) {
  const std::string fonts = font_list();
  if (fonts.empty()) GTEST_SKIP() << "the test fonts (fonts-noto-mono, ...) are not installed";
  if (!testing::have_ghostscript() || !have_pdf_tools()) {
    GTEST_SKIP() << "Ghostscript, qpdf, mupdf-tools or poppler-utils missing";
  }
  const std::string text =
      "Αλφάβητο\tЖук и ёж\n日本語の文章 中文 ─┼─ end\n"
      "├── src\n│   └── main.c\n\fnext page: ∀x∈ℝ → ∑ q\xcc\x81\n"
      "a line of Ωμέγα that is wider than the page and goes on: 日本語の文章 中文 Жук и ёж\n";
  const struct {
    const char* what;
    std::vector<std::string> options;
    const char* width;
    const char* orientation;
  } cases[] = {
      {"portrait", {}, "30", "P"},
      {"listing options", {"--header", "--line-numbers", "--wrap"}, "30", "P"},
      {"landscape", {"--wrap"}, "132", "L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "a.txt", text);
    write_file(dir / "b.txt", "Ελληνικά\n");
    setenv("VARENDIL_FONTS", fonts.c_str(), 1);
    for (const char* destination : {"out.ps", "out.pdf"}) {
      std::vector<std::string> args = c.options;
      for (const char* word : {"?.txt", destination, c.width, c.orientation}) args.push_back(word);
      const auto run = testing::spawn_varendil(args, testing::in_directory(dir));
      ASSERT_EQ(run.status, 0) << destination << run.err;
      EXPECT_EQ(run.err.find("glyph"), std::string::npos) << destination << run.err;
    }
    EXPECT_EQ(pdf_tool_complaints(dir / "out.pdf"), "");
    EXPECT_EQ(check_pdf_structure(read_file(dir / "out.pdf")), "");
    // The PDF's pages drawn as the stream's are, unturned: qpdf takes off
    // the /Rotate that shows a landscape page upright.
    shell_output("qpdf '" + dir / "out.pdf" + "' --rotate=0 '" + dir / "unturned.pdf" + "' 2>&1");
    for (const char* format : {"ps", "pdf"}) {
      const std::string document = format == std::string("ps") ? "out.ps" : "unturned.pdf";
      shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r144 -sOutputFile='" + dir.path +
                   "/" + format + "-%d.pgm' '" + dir / document + "' 2>&1");
    }
    int page = 1;
    for (; testing::file_exists(dir / ("ps-" + std::to_string(page) + ".pgm")); ++page) {
      const std::string n = std::to_string(page);
      const std::string ps = read_file(dir / ("ps-" + n + ".pgm"));
      const std::string pdf = read_file(dir / ("pdf-" + n + ".pgm"));
      ASSERT_EQ(ps.size(), pdf.size()) << "page " << n;
      long differ = 0, ink = 0;
      const size_t pixels = ps.find("\n255\n") + 5;
      for (size_t i = pixels; i < ps.size(); ++i) {
        const int a = static_cast<unsigned char>(ps[i]), b = static_cast<unsigned char>(pdf[i]);
        differ += std::abs(a - b) > 64;
        ink += a < 128;
      }
      EXPECT_GT(ink, 0) << "page " << n;
      EXPECT_LE(differ, ink / 100 + 8) << "page " << n << " of " << ink << " ink pixels";
    }
    EXPECT_GT(page, 2) << "two pages at least (the form feed)";
    EXPECT_FALSE(testing::file_exists(dir / ("pdf-" + std::to_string(page) + ".pgm")));
  }
}

// Standard input is read ahead too: kept in a temporary file, which is
// gone when the run ends, and converted with its glyphs; from a pipe whose
// producer has the text at once, all of it, also when it comes in many
// writes (a text of 2 MiB, whose glyphs are at its end).
TEST(Scripts, StandardInputIsKeptForTheLookAhead) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const std::string fonts = font_list();
  if (fonts.empty()) GTEST_SKIP() << "the test fonts (fonts-noto-mono, ...) are not installed";
  const std::string tail = "Ελληνικά ─┼─ 日本\nok \xf0\x9f\x98\x80\n";
  std::string large;
  for (int i = 0; i < 4; ++i) large += std::string(512 * 1024, 'x') + "\n";
  const struct {
    const char* pipe;      // what the shell runs before the program, or ""
    const char* redirect;  // how the shell gives the program in.txt, or ""
    std::string text;
    int missing_line;   // the line of the character that no font has
  } cases[] = {
      {"", "< in.txt", tail, 2},
      {"cat in.txt | ", "", tail, 2},
      {"cat in.txt | ", "", large + tail, 6},
  };
  setenv("VARENDIL_FONTS", fonts.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pipe) + c.redirect + " " + std::to_string(c.text.size()) + " bytes");
    TempDir dir;
    TempDir spool;
    write_file(dir / "in.txt", c.text);
    const std::string status =
        shell_output("cd '" + dir.path + "' && export TMPDIR='" + spool.path + "' && " + c.pipe +
                     VARENDIL_BINARY " - out.ps 40 P " + c.redirect + " 2>err.txt >/dev/null; echo $?");
    EXPECT_EQ(status, "0\n");
    EXPECT_NE(read_file(dir / "err.txt")
                  .find("** WARNING : 1 character had no glyph in the fonts; the first, U+1F600, "
                        "in '-' line " + std::to_string(c.missing_line) + ".\n"),
              std::string::npos)
        << read_file(dir / "err.txt");
    EXPECT_NE(testing::rendered_text(dir / "out.ps").find("Ελληνικά ─┼─ 日本"), std::string::npos);
    EXPECT_EQ(shell_output("ls -A '" + spool.path + "'"), "");
  }
}

// Fonts are input from outside: a missing, a truncated and a damaged font
// are each skipped with one warning naming them, and the fonts after them
// still serve; the status stays 0.
TEST(Scripts, BadFontFilesAreSkippedWithAWarning) {
  if (!testing::file_exists(kFonts[0])) GTEST_SKIP() << "Noto Sans Mono is not installed";
  TempDir dir;
  const std::string font = read_file(kFonts[0]);
  write_file(dir / "cut.ttf", font.substr(0, font.size() / 3));
  std::string damaged = font;
  for (size_t i = 12; i < 12 + 16 * 4; ++i) damaged[i] = '\xff';
  write_file(dir / "damaged.ttf", damaged);
  const std::string list =
      dir / "missing.ttf" + ":" + dir / "cut.ttf" + ":" + dir / "damaged.ttf" + ":" + kFonts[0];
  const auto run = convert(dir, "Ελληνικά\nЖук\n", 40, list);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "** WARNING : Font file '" + dir / "missing.ttf" +
                         "' is not used: No such file or directory.\n"
                         "** WARNING : Font file '" + dir / "cut.ttf" +
                         "' is not used: a table outside the file.\n"
                         "** WARNING : Font file '" + dir / "damaged.ttf" +
                         "' is not used: a table outside the file.\n");
  if (testing::have_ghostscript()) {
    EXPECT_NE(testing::rendered_text(dir / "out.ps").find("Ελληνικά"), std::string::npos);
  }
}

// A collection (.ttc) of the fonts `fonts`, in that order: the header
// names each font's table directory, and every table is copied behind it
// with its offset made the collection's.
std::string collection_of(const std::vector<std::string>& fonts) {
  auto u16 = [](const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
  };
  auto u32 = [&](const std::string& b, size_t at) { return u16(b, at) << 16 | u16(b, at + 2); };
  auto put32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  std::string out = "ttcf" + std::string("\0\1\0\0", 4) + std::string(4 + 4 * fonts.size(), '\0');
  put32(out, 8, static_cast<uint32_t>(fonts.size()));
  for (size_t f = 0; f < fonts.size(); ++f) {
    const std::string& font = fonts[f];
    const size_t tables = u16(font, 4), directory = out.size();
    put32(out, 12 + 4 * f, static_cast<uint32_t>(directory));
    out += font.substr(0, 12 + 16 * tables);
    for (size_t t = 0; t < tables; ++t) {
      const size_t entry = 12 + 16 * t;
      out.resize((out.size() + 3) & ~size_t{3}, '\0');
      put32(out, directory + entry + 8, static_cast<uint32_t>(out.size()));
      out += font.substr(u32(font, entry + 8), u32(font, entry + 12));
    }
  }
  return out;
}

// A collection serves its first font (as Noto Sans CJK, a collection of
// CFF fonts, does): one of GNU Unifont (CFF) and Noto Sans Mono (TrueType)
// gives the ideographs and the Greek from Unifont, the other way round the
// Greek from Noto Sans Mono and boxes for the ideographs.
TEST(Scripts, ACollectionServesItsFirstFont) {
  const std::string unifont = kFonts[3], noto = kFonts[0];
  if (!testing::file_exists(unifont) || !testing::file_exists(noto)) {
    GTEST_SKIP() << "fonts-unifont or fonts-noto-mono is not installed";
  }
  TempDir dir;
  write_file(dir / "cff-first.ttc", collection_of({read_file(unifont), read_file(noto)}));
  write_file(dir / "truetype-first.ttc", collection_of({read_file(noto), read_file(unifont)}));
  const std::string text = "日本 αβ\n";
  auto run = convert(dir, text, 40, dir / "cff-first.ttc");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string stream = read_file(dir / "out.ps");
  for (const char* name : {"/uni65E5", "/uni672C", "/uni03B1", "/uni03B2"}) {
    EXPECT_NE(stream.find(name), std::string::npos) << name;
  }
  if (testing::have_ghostscript()) {
    EXPECT_NE(testing::rendered_text(dir / "out.ps").find("日本 αβ"), std::string::npos);
  }
  run = convert(dir, text, 40, dir / "truetype-first.ttc");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "** WARNING : 2 characters had no glyph in the fonts; the first, U+65E5, in "
                     "'in.txt' line 1.\n");
}

// Without fonts (an empty list), and with fonts for a text that Courier
// covers, the stream and the PDF are those of the build without fonts:
// '?' and the -|+ of box drawing, and ASCII and Latin-1 byte for byte.
TEST(Scripts, StreamsWithoutGlyphsAreUnchanged) {
  const std::string fonts = font_list();
  if (fonts.empty()) GTEST_SKIP() << "the test fonts (fonts-noto-mono, ...) are not installed";
  TempDir dir;
  convert(dir, "Ελ ─│┼ café\n", 40, "");
  const std::string without = read_file(dir / "out.ps");
  EXPECT_NE(without.find("(?? -|+ caf\xe9)newline"), std::string::npos);
  EXPECT_EQ(without.find("VarendilGlyphs"), std::string::npos);
  convert(dir, "plain ASCII, caf\xc3\xa9 and na\xc3\xafve\n", 40, "");
  const std::string ascii_without = read_file(dir / "out.ps");
  convert(dir, "plain ASCII, caf\xc3\xa9 and na\xc3\xafve\n", 40, fonts);
  EXPECT_EQ(read_file(dir / "out.ps"), ascii_without);
  // The PDF alike: Courier alone, its lines framed as (text)'.
  convert(dir, "Ελ ─│┼ café\n", 40, "", "out.pdf");
  const std::string pdf_without = read_file(dir / "out.pdf");
  ASSERT_EQ(content_streams(pdf_without).size(), 1u);
  EXPECT_NE(content_streams(pdf_without)[0].find("\n(?? -|+ caf\xe9)'\n"), std::string::npos);
  EXPECT_EQ(pdf_without.find("/Type3"), std::string::npos);
  convert(dir, "plain ASCII, caf\xc3\xa9 and na\xc3\xafve\n", 40, "", "out.pdf");
  const std::string ascii_pdf_without = read_file(dir / "out.pdf");
  convert(dir, "plain ASCII, caf\xc3\xa9 and na\xc3\xafve\n", 40, fonts, "out.pdf");
  EXPECT_EQ(read_file(dir / "out.pdf"), ascii_pdf_without);
}

// A run into a file is converted while the look-ahead reads, and made
// again once the look-ahead meets a character beyond Courier: the stream is
// the one the look-ahead makes first (as for standard output), also where
// the first such character lies far into a later file, and every file is
// told of once.
TEST(Scripts, AConversionMadeAgainGivesTheSameStream) {
  const std::string fonts = font_list();
  if (fonts.empty()) GTEST_SKIP() << "the test fonts (fonts-noto-mono, ...) are not installed";
  std::string ascii;
  for (int i = 0; ascii.size() < (8u << 20); ++i) ascii += "line " + std::to_string(i) + " of plain text\n";
  const struct {
    const char* name;
    std::vector<std::string> files;  // a.txt, b.txt, ...
  } cases[] = {
      {"none", {ascii}},
      {"at the start", {"Ελ ─┼─\n" + ascii}},
      {"at the end of a later file", {ascii, ascii + "Ελ ─┼─ \xf0\x9f\x98\x80\n"}},
      {"in a small file after large ones", {ascii, ascii, "Жук\n"}},
  };
  setenv("VARENDIL_FONTS", fonts.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string told;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
      write_file(dir / name, c.files[i]);
      told += "   Printing and converting " + name + " to out.ps\n";
    }
    write_file(dir / "out.ps", "%!PS-Adobe-3.0\nan older stream\n");
    const auto run = testing::spawn_varendil({"*.txt", "out.ps", "80", "P"}, testing::in_directory(dir));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(told + "   Printing"), std::string::npos) << run.out;
    const auto piped = testing::spawn_varendil({"*.txt", "-", "80", "P"}, testing::in_directory(dir));
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(read_file(dir / "out.ps") == piped.out) << "the streams differ";
    // The warnings alike (the lines of progress go to the error stream there).
    const std::string warnings = piped.err.substr(std::min(piped.err.find("** "), piped.err.size()));
    EXPECT_EQ(run.err, warnings);
    // The new file took the old one's place; nothing else is left.
    std::string left = shell_output("ls -A '" + dir.path + "'");
    EXPECT_EQ(left.substr(left.find("out.ps")), "out.ps\n");
  }
}

}  // namespace
}  // namespace varendil
