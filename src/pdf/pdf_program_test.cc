// SPDX-License-Identifier: MIT
// The PDF as its users meet it: the built program converts a table of
// inputs twice, to a PostScript stream and to a PDF, and the PDF tools
// check that the two are the same pages: qpdf, mutool and Ghostscript read
// the PDF without a word, pdfinfo counts the stream's pages on A4,
// pdftotext reads each page's lines as Ghostscript reads them from the
// stream, and the pictures of each page match.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_test_support.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::shell_output;
using testing::TempDir;
using testing::write_file;

struct Input {
  const char* what;
  /// The files, by name and content; "@sample" takes the bundled samples.
  std::vector<std::pair<std::string, std::string>> files;
  int width;
  char orientation;
  /// Options before the parameters.
  std::vector<std::string> options = {};
};

std::ostream& operator<<(std::ostream& out, const Input& input) { return out << input.what; }

std::string lines(int count, const std::string& text) {
  std::string all;
  for (int i = 1; i <= count; ++i) all += text + " " + std::to_string(i) + "\n";
  return all;
}

const Input kInputs[] = {
    {"samples", {{"@sample", ""}}, 80, 'P'},
    {"samples_landscape", {{"@sample", ""}}, 132, 'L'},
    {"empty_file", {{"empty.txt", ""}}, 80, 'P'},
    {"form_feeds", {{"ff.txt", "first\n\fsecond page\nmore\n\f\nthird\fgone\nlast\n"}}, 20, 'P'},
    {"fills_last_page", {{"full.txt", lines(110, "a line of the page")}}, 80, 'P'},
    {"several_files",
     {{"a.txt", lines(3, "file a")}, {"b.txt", ""}, {"c.txt", lines(60, "file c")}},
     80, 'P'},
    {"landscape", {{"wide.txt", lines(60, "landscape\tline with a tab")}}, 80, 'L'},
    {"width_1", {{"one.txt", "abc\nx\n"}}, 1, 'P'},
    {"width_80", {{"eighty.txt", std::string(100, 'e') + "\n" + lines(5, "short")}}, 80, 'P'},
    {"width_300", {{"wide.txt", lines(8, std::string(320, 'w'))}}, 300, 'P'},
    {"latin_1_and_windows_1252",
     {{"chars.txt",
       "caf\xc3\xa9 na\xc3\xafve \xc3\x86r\xc3\xb8 \xc3\x9f \xc2\xbd \xc2\xb1 \xc2\xb5 \xc3\xbf\n"
       "\xe2\x82\xac \xe2\x80\x9cquotes\xe2\x80\x9d \xe2\x80\x93 \xe2\x80\x94 \xe2\x80\xa6 "
       "\xe2\x80\xa2 \xe2\x84\xa2 \xc5\xa0\xc5\xa1 \xc5\x92\xc5\x93 \xc5\xb8 \xc6\x92 \xe2\x80\xb0\n"
       "raw Latin-1: caf\xe9 \xe0 la carte; raw Windows-1252: \x80 \x93x\x94\n"}},
     80, 'P'},
    {"header_numbers_wrap", {{"@sample", ""}}, 60, 'P', {"--header", "--line-numbers", "--wrap"}},
    {"escapes",
     {{"esc.txt", "f(x) = (a + b) \\ c)\n\\\\server\\share (x\n bell\x07 esc\x1b[1m del\x7f cr\rmid\n"}},
     80, 'P'},
};

// The pages of `path` as pictures, 40 dots per inch in grey, one PGM's
// bytes each (pdftoppm).
std::vector<std::string> page_pictures(const std::string& path, const std::string& prefix) {
  shell_output("pdftoppm -r 40 -gray '" + path + "' '" + prefix + "' 2>&1");
  const std::string dir = prefix.substr(0, prefix.rfind('/'));
  const std::string base = prefix.substr(prefix.rfind('/') + 1) + "-";
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(base, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".pgm") == 0) {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  // pdftoppm pads the numbers to the same width, so name order is page order.
  std::sort(names.begin(), names.end());
  std::vector<std::string> pictures;
  for (const std::string& name : names) pictures.push_back(read_file(dir + "/" + name));
  return pictures;
}

// How many pixels of two PGM pictures differ by more than a quarter of
// the grey range, and how many are ink in the first; -1 when their sizes
// differ.
std::pair<long, long> picture_difference(const std::string& a, const std::string& b) {
  auto pixels = [](const std::string& pgm) {
    size_t at = 0;
    for (int field = 0; field < 4; ++field) at = pgm.find('\n', at) + 1;  // P5, size, max
    return pgm.substr(pgm.find('\n', pgm.find('\n', 3) + 1) + 1);
  };
  const std::string pa = pixels(a), pb = pixels(b);
  if (pa.size() != pb.size() || a.substr(0, a.find('\n', 3)) != b.substr(0, b.find('\n', 3))) {
    return {-1, 0};
  }
  long differ = 0, ink = 0;
  for (size_t i = 0; i < pa.size(); ++i) {
    const int x = static_cast<unsigned char>(pa[i]), y = static_cast<unsigned char>(pb[i]);
    if (std::abs(x - y) > 64) ++differ;
    if (x < 128) ++ink;
  }
  return {differ, ink};
}

// A page's text as the two readers give it, made comparable. Each line's
// words with one blank between them: both readers guess the columns from
// the positions, and pdftotext's guess of an indentation is off by a few
// (the places are the pictures' to check). No empty line (pdftotext keeps
// the gaps, txtwrite does not), no CR LF; a control byte's empty glyph is
// a blank (txtwrite gives the byte itself, pdftotext a blank). Ghostscript
// reads the stream's ' and ` as the glyphs the PostScript standard
// encoding gives them, ’ and ‘; the PDF's WinAnsiEncoding keeps them
// straight. On a turned page txtwrite runs all lines together, so there
// only the words' order is compared, without the line ends.
std::string comparable(std::string text, bool turned) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\xe2\x80\x99", "'"},
                                 {"\xe2\x80\x98", "`"},
                                 {"\r\n", "\n"}}) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  }
  std::string result, line;
  auto end_line = [&] {
    if (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) result += line + (turned ? "" : "\n");
    line.clear();
  };
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      end_line();
    } else if (c <= ' ' || c == 127) {
      if (!turned && !line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += ch;
    }
  }
  end_line();
  return result;
}

class PdfProgram : public ::testing::TestWithParam<Input> {};

TEST_P(PdfProgram, SamePagesAsThePostScriptStream) {
  if (!have_pdf_tools()) GTEST_SKIP() << "qpdf, mupdf-tools, poppler-utils or Ghostscript missing";
  if (system("command -v pdftoppm >/dev/null && command -v ps2pdf >/dev/null") != 0) {
    GTEST_SKIP() << "pdftoppm or ps2pdf missing";
  }
  const Input& input = GetParam();
  TempDir dir;
  shell_output("mkdir '" + dir / "in" + "'");
  for (const auto& [name, content] : input.files) {
    if (name == "@sample") {
      shell_output("cp '" VARENDIL_SOURCE_DIR "/samples'/* '" + dir / "in" + "'");
    } else {
      write_file(dir / ("in/" + name), content);
    }
  }
  const std::string width = std::to_string(input.width);
  const std::string orientation(1, input.orientation);
  auto args = [&](const char* destination) {
    std::vector<std::string> all = input.options;
    for (const std::string& word : {std::string("in/*"), std::string(destination), width, orientation}) {
      all.push_back(word);
    }
    return all;
  };
  auto run = testing::spawn_varendil(args("out.ps"), testing::in_directory(dir));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = testing::spawn_varendil(args("out.pdf"), testing::in_directory(dir));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string ps = dir / "out.ps", pdf = dir / "out.pdf";

  EXPECT_EQ(pdf_tool_complaints(pdf), "");
  const std::string stream = read_file(ps);
  const size_t count_at = stream.rfind("%%Pages: ");
  ASSERT_NE(count_at, std::string::npos);
  const int pages = atoi(stream.c_str() + count_at + 9);
  // A PDF has at least one page: a blank one when the stream has none.
  EXPECT_EQ(pdf_info(pdf, "Pages:"), std::to_string(std::max(pages, 1)));
  EXPECT_EQ(pdf_info(pdf, "Page size:"), "595 x 842 pts (A4)");
  EXPECT_EQ(pdf_info(pdf, "Page rot:"), input.orientation == 'L' ? "90" : "0");

  shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile='" + dir / "ps-%d.txt" +
               "' '" + ps + "' 2>&1");
  const std::string pdf_text = shell_output("pdftotext -q -layout '" + pdf + "' - 2>&1");
  size_t page_from = 0;
  for (int page = 1; page <= pages; ++page) {
    const size_t page_end = pdf_text.find('\f', page_from);
    ASSERT_NE(page_end, std::string::npos) << "page " << page;
    const bool turned = input.orientation == 'L';
    EXPECT_EQ(comparable(pdf_text.substr(page_from, page_end - page_from), turned),
              comparable(read_file(dir / ("ps-" + std::to_string(page) + ".txt")), turned))
        << "page " << page;
    page_from = page_end + 1;
  }

  // The stream's pages through Ghostscript's own PDF writer, both drawn by
  // poppler: the same pixels but for anti-aliasing and the two quotes.
  shell_output("ps2pdf '" + ps + "' '" + dir / "ps.pdf" + "' 2>&1");
  const std::vector<std::string> of_pdf = page_pictures(pdf, dir / "picture-of-pdf");
  const std::vector<std::string> of_ps = page_pictures(dir / "ps.pdf", dir / "picture-of-ps");
  // Ghostscript too writes one blank page for a stream without pages.
  const int pictures = std::max(pages, 1);
  ASSERT_EQ(of_pdf.size(), static_cast<size_t>(pictures));
  ASSERT_EQ(of_ps.size(), static_cast<size_t>(pictures));
  for (int page = 0; page < pictures; ++page) {
    const auto [differ, ink] = picture_difference(of_pdf[page], of_ps[page]);
    EXPECT_GE(differ, 0) << "page " << page + 1 << ": sizes differ";
    EXPECT_LE(differ, ink / 100 + 8) << "page " << page + 1 << " of " << ink << " ink pixels";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PdfProgram, ::testing::ValuesIn(kInputs),
                         [](const auto& test) { return std::string(test.param.what); });

}  // namespace
}  // namespace varendil

namespace varendil {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::shell_output;
using testing::TempDir;
using testing::write_file;

// The outline names each file as the run shows it and opens its first page;
// a viewer opens the document with it.
TEST(PdfProgramOutline, EntryPerFileOpeningItsFirstPage) {
  if (!have_pdf_tools()) GTEST_SKIP() << "qpdf, mupdf-tools, poppler-utils or Ghostscript missing";
  TempDir dir;
  shell_output("mkdir '" + dir / "in" + "'");
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "line\n";
  write_file(dir / "in/a.txt", "one\ntwo\n");
  write_file(dir / "in/b.txt", "");
  write_file(dir / "in/caf\xc3\xa9.txt", sixty);
  const auto run = testing::spawn_varendil({"in/*", "out.pdf", "80", "P"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(shell_output("mutool show '" + dir / "out.pdf" + "' outline 2>&1"),
            "|\t\"in/a.txt\"\t#page=1&view=Fit\n"
            "|\t\"in/b.txt\"\t#page=2&view=Fit\n"
            "|\t\"in/caf\xc3\xa9.txt\"\t#page=2&view=Fit\n");
  EXPECT_EQ(pdf_info(dir / "out.pdf", "Pages:"), "3");
}

// Which format a run writes: --format names it; without it a destination
// ending in .pdf in any case gets PDF, any other PostScript. A wrong value
// ends the run before the destination is opened.
TEST(PdfProgramFormat, ChosenByOptionOrDestinationName) {
  TempDir dir;
  write_file(dir / "a.txt", "hello\n");
  const struct {
    std::vector<std::string> args;
    const char* destination;
    const char* begins;
  } cases[] = {
      {{"a.txt", "x.pdf", "80", "P"}, "x.pdf", "%PDF-1.4\n"},
      {{"a.txt", "X.PDF", "80", "P"}, "X.PDF", "%PDF-1.4\n"},
      {{"a.txt", "x.Pdf", "80", "L"}, "x.Pdf", "%PDF-1.4\n"},
      {{"a.txt", "x.ps", "80", "P"}, "x.ps", "%!PS-Adobe-3.0\r\n"},
      {{"a.txt", "pdf", "80", "P"}, "pdf", "%!PS-Adobe-3.0\r\n"},
      {{"--format=pdf", "a.txt", "y.ps", "80", "P"}, "y.ps", "%PDF-1.4\n"},
      {{"--format", "PDF", "a.txt", "y2", "80", "P"}, "y2", "%PDF-1.4\n"},
      {{"--format=ps", "a.txt", "z.pdf", "80", "P"}, "z.pdf", "%!PS-Adobe-3.0\r\n"},
  };
  for (const auto& c : cases) {
    const auto run = testing::spawn_varendil(c.args, testing::in_directory(dir));
    EXPECT_EQ(run.status, 0) << c.destination << run.out;
    EXPECT_EQ(read_file(dir / c.destination).rfind(c.begins, 0), 0u) << c.destination;
  }
  // Standard output, for a pipe.
  const auto piped =
      testing::spawn_varendil({"--format=pdf", "a.txt", "-", "80", "P"}, testing::in_directory(dir));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_NE(piped.out.find("%%EOF\n"), std::string::npos);

  const auto wrong = testing::spawn_varendil({"--format=pfd", "a.txt", "w.pdf", "80", "P"},
                                             testing::in_directory(dir));
  EXPECT_EQ(wrong.status, 255);
  EXPECT_NE(wrong.out.find("** ERROR : Format 'pfd' is neither pdf nor ps."), std::string::npos)
      << wrong.out;
  EXPECT_FALSE(file_exists(dir / "w.pdf"));
}

// An existing file is replaced when it holds PostScript or PDF, in either
// format; any other file is left as it was.
TEST(PdfProgramFormat, ReplacesOnlyOurDocuments) {
  TempDir dir;
  write_file(dir / "a.txt", "hello\n");
  write_file(dir / "old.pdf", "%PDF-1.7\nsomeone's document\n");
  write_file(dir / "old.ps", "%!PS\r\nold\r\n");
  write_file(dir / "precious.pdf", "precious\n");
  for (const char* destination : {"old.pdf", "old.ps"}) {
    const auto run = testing::spawn_varendil({"--format=pdf", "a.txt", destination, "80", "P"},
                                             testing::in_directory(dir));
    EXPECT_EQ(run.status, 0) << destination;
    EXPECT_EQ(read_file(dir / destination).rfind("%PDF-1.4\n", 0), 0u) << destination;
  }
  const auto ps = testing::spawn_varendil({"a.txt", "old.pdf", "80", "P"}, testing::in_directory(dir));
  EXPECT_EQ(ps.status, 0);
  const auto refused = testing::spawn_varendil({"a.txt", "precious.pdf", "80", "P"}, testing::in_directory(dir));
  EXPECT_EQ(refused.status, 254);
  EXPECT_NE(refused.err.find("It exists and holds neither PostScript nor PDF"), std::string::npos)
      << refused.err;
  EXPECT_EQ(read_file(dir / "precious.pdf"), "precious\n");
}

// Without glyph fonts (the suite's VARENDIL_FONTS is empty) a PDF keeps to
// Courier, and a character beyond it prints as ? there, in a document the
// tools read (with fonts: src/fonts/fonts_program_test.cc).
TEST(PdfProgramFormat, CharactersBeyondCourierAsQuestionMarks) {
  if (!have_pdf_tools()) GTEST_SKIP() << "qpdf, mupdf-tools, poppler-utils or Ghostscript missing";
  TempDir dir;
  write_file(dir / "greek.txt", "alpha \xce\xb1\xce\xb2\xce\xb3 caf\xc3\xa9\n");
  const auto run = testing::spawn_varendil({"greek.txt", "greek.pdf", "80", "P"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(pdf_tool_complaints(dir / "greek.pdf"), "");
  EXPECT_EQ(pdf_page_text(dir / "greek.pdf", 1), "alpha ??? caf\xc3\xa9\n\f");
}

}  // namespace
}  // namespace varendil
