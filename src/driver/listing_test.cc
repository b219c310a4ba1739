// SPDX-License-Identifier: MIT
// What a listing adds, as its users meet it: the paper, long lines cut or
// wrapped, page headers and line numbers, checked on the built program's
// stream with Ghostscript and, for PDF, with poppler's tools.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::rendered_text;
using testing::shell_output;
using testing::spawn_varendil;
using testing::TempDir;
using testing::write_file;
using testing::RunOptions;

RunOptions in(const TempDir& dir, const std::string& input = {}) {
  RunOptions options = testing::in_directory(dir);
  options.input = input;
  return options;
}

// Whether the built program writes PDF for a destination named *.pdf.
bool writes_pdf() {
  static const int answer = [] {
    TempDir dir;
    write_file(dir / "a.txt", "a\n");
    spawn_varendil({"a.txt", "a.pdf", "80", "P"}, testing::in_directory(dir));
    return read_file(dir / "a.pdf").rfind("%PDF-", 0) == 0 ? 1 : 0;
  }();
  return answer == 1 && !shell_output("command -v pdftotext pdfinfo").empty();
}

// `text` without its blanks and line ends: what must come back, in order,
// whatever the lines are broken into and the tabs into.
std::string without_blanks(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') kept += c;
  }
  return kept;
}

// Sets an environment variable for the scope (the runs it starts inherit
// it), and puts back what was there.
struct ScopedEnv {
  std::string name;
  bool had = false;
  std::string before;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* old = getenv(n)) had = true, before = old;
    if (value) {
      setenv(n, value, 1);
    } else {
      unsetenv(n);
    }
  }
  ~ScopedEnv() {
    if (had) {
      setenv(name.c_str(), before.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

// The line of `stream` that begins with `start`, without its line end; ""
// when there is none.
std::string line_starting(const std::string& stream, const std::string& start) {
  const size_t at = stream.find("\n" + start);
  if (at == std::string::npos) return "";
  const size_t end = stream.find_first_of("\r\n", at + 1);
  return stream.substr(at + 1, end - at - 1);
}

// Ghostscript's bounding box of every page of `ps` rendered on a sheet of
// `width` x `height` points that it may not change (-dFIXEDMEDIA): what
// lies beyond the sheet is clipped, and the box then touches its edge.
std::vector<std::vector<double>> page_boxes(const std::string& ps, int width, int height) {
  std::istringstream report(shell_output(
      "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox -dDEVICEWIDTHPOINTS=" + std::to_string(width) +
      " -dDEVICEHEIGHTPOINTS=" + std::to_string(height) + " -dFIXEDMEDIA '" + ps +
      "' 2>&1 | grep '^%%HiResBoundingBox:'"));
  std::vector<std::vector<double>> boxes;
  std::string word;
  while (report >> word) {
    std::vector<double> box(4);
    report >> box[0] >> box[1] >> box[2] >> box[3];
    boxes.push_back(box);
  }
  return boxes;
}

// Whether every page's marks lie inside the sheet, none touching an edge.
void expect_on_the_sheet(const std::vector<std::vector<double>>& boxes, int width, int height) {
  for (const auto& box : boxes) {
    EXPECT_GT(box[0], 0);
    EXPECT_GT(box[1], 0);
    EXPECT_LT(box[2], width);
    EXPECT_LT(box[3], height);
  }
}

struct SheetCase {
  const char* host_name;  // as libpaper's PAPERSIZE spells it
  const char* media;      // as the stream names it
  int width, height;
};

const SheetCase kSheets[] = {
    {"a4", "A4", 595, 842},       {"a3", "A3", 842, 1191},       {"a5", "A5", 420, 595},
    {"letter", "Letter", 612, 792}, {"legal", "Legal", 612, 1008},
};

// Full lines of wide letters, two pages or more of them: a page's first
// line, its last and its right edge all show on the sheet.
std::string full_lines(int columns, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string line = "L" + std::to_string(i) + " ";
    line += std::string(static_cast<size_t>(columns) - line.size(), 'M');
    text += line + "\n";
  }
  return text;
}

// Each sheet in both orientations, chosen by the host (PAPERSIZE, as
// libpaper reads it): the stream names it in its media comments and asks
// for it, and rendered on exactly that sheet nothing is cut off.
TEST(Paper, HostSheetInBothOrientations) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  write_file(dir / "full.txt", full_lines(80, 130));
  for (const SheetCase& sheet : kSheets) {
    for (const char* orientation : {"P", "L"}) {
      SCOPED_TRACE(std::string(sheet.media) + " " + orientation);
      ScopedEnv paper("PAPERSIZE", sheet.host_name);
      const std::string ps = dir / (std::string(sheet.media) + orientation + ".ps");
      auto run = spawn_varendil({"full.txt", ps, "80", orientation}, testing::in_directory(dir));
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string stream = read_file(ps);
      const std::string size = std::to_string(sheet.width) + " " + std::to_string(sheet.height);
      EXPECT_EQ(line_starting(stream, "%%DocumentMedia:"),
                "%%DocumentMedia: " + std::string(sheet.media) + " " + size + " 0 () ()");
      EXPECT_EQ(line_starting(stream, "%%BoundingBox:"), "%%BoundingBox: 0 0 " + size);
      EXPECT_EQ(line_starting(stream, "%%BeginFeature:"),
                "%%BeginFeature: *PageSize " + std::string(sheet.media));
      EXPECT_EQ(line_starting(stream, "<< /PageSize"), "<< /PageSize [" + size + "] >> setpagedevice");
      const auto boxes = page_boxes(ps, sheet.width, sheet.height);
      EXPECT_GE(boxes.size(), 2u);
      expect_on_the_sheet(boxes, sheet.width, sheet.height);
      // Every line is there, whole and in order.
      const std::string text = rendered_text(ps);
      size_t at = 0;
      for (int i = 1; i <= 130; ++i) {
        const std::string line = full_lines(80, i).substr(full_lines(80, i - 1).size(), 80);
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
      }
    }
  }
}

// The host's paper as libpaper finds it: PAPERSIZE first, then the file
// PAPERCONF names; a paper the program has no sheet for, or none at all,
// gives A4.
TEST(Paper, HostPaperAsLibpaperFindsIt) {
  TempDir dir;
  write_file(dir / "a.txt", "text\n");
  write_file(dir / "papersize", "# the site's paper\nlegal\n");
  struct Case {
    const char* papersize;  // null: unset
    const char* paperconf;  // null: unset
    const char* media;
  };
  const std::string conf = dir / "papersize";
  const std::string missing = dir / "none";
  const Case cases[] = {
      {"Letter", nullptr, "Letter"},
      {"a5", conf.c_str(), "A5"},
      {nullptr, conf.c_str(), "Legal"},
      {"b5", nullptr, "A4"},
      {"", nullptr, "A4"},
      {nullptr, missing.c_str(), "A4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.papersize ? c.papersize : "(unset)") + " " +
                 (c.paperconf ? c.paperconf : "(unset)"));
    ScopedEnv size("PAPERSIZE", c.papersize);
    ScopedEnv file("PAPERCONF", c.paperconf);
    auto run = spawn_varendil({"a.txt", "a.ps", "80", "P"}, testing::in_directory(dir));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(line_starting(read_file(dir / "a.ps"), "%%DocumentMedia:").substr(0, 17 + strlen(c.media) + 1),
              "%%DocumentMedia: " + std::string(c.media) + " ");
  }
}


// The same table with --paper naming the sheet: the option goes before the
// host's paper, in any case.
TEST(Paper, OptionNamesTheSheet) {
  TempDir dir;
  write_file(dir / "a.txt", "text\n");
  ScopedEnv host("PAPERSIZE", "a4");
  for (const SheetCase& sheet : kSheets) {
    for (const std::string& name : {std::string(sheet.media), std::string(sheet.host_name)}) {
      auto run = spawn_varendil({"--paper=" + name, "a.txt", "a.ps", "80", "L"}, in(dir));
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(line_starting(read_file(dir / "a.ps"), "%%DocumentMedia:"),
                "%%DocumentMedia: " + std::string(sheet.media) + " " + std::to_string(sheet.width) +
                    " " + std::to_string(sheet.height) + " 0 () ()");
    }
  }
  // As the next word, too.
  auto run = spawn_varendil({"--paper", "legal", "a.txt", "a.ps", "80", "P"}, in(dir));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(read_file(dir / "a.ps").find("%%DocumentMedia: Legal 612 1008"), std::string::npos);
}

// The PDF's pages have the sheet's size, upright or turned.
TEST(Paper, PdfPagesHaveTheSheetsSize) {
  if (!writes_pdf()) GTEST_SKIP() << "no PDF writer in this build, or poppler-utils missing";
  TempDir dir;
  write_file(dir / "full.txt", full_lines(80, 70));
  for (const SheetCase& sheet : kSheets) {
    for (const char* orientation : {"P", "L"}) {
      SCOPED_TRACE(std::string(sheet.media) + " " + orientation);
      auto run = spawn_varendil({"--paper=" + std::string(sheet.media), "full.txt", "out.pdf", "80",
                                 orientation}, in(dir));
      ASSERT_EQ(run.status, 0) << run.err;
      // The sheet upright, turned for landscape by the page's rotation.
      const std::string info = shell_output("pdfinfo '" + dir / "out.pdf" + "'");
      const std::string size = "Page size:       " + std::to_string(sheet.width) + " x " +
                               std::to_string(sheet.height) + " pts";
      EXPECT_NE(info.find(size), std::string::npos) << info;
      const std::string rotation = line_starting("\n" + info, "Page rot:");
      const int degrees = rotation.empty() ? 0 : atoi(rotation.c_str() + 9);
      EXPECT_EQ(degrees % 180 != 0, orientation[0] == 'L') << info;
    }
  }
}

// A wrong option, or a paper that is not known, ends the run before
// anything is opened: the destination is not even created.
TEST(Options, WrongOnesAreRefusedBeforeAnythingIsOpened) {
  TempDir dir;
  write_file(dir / "a.txt", "text\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--paper=B5", "a.txt", "out.ps", "80", "P"},
       "** ERROR : Paper 'B5' is not known; the papers are A4, A3, A5, Letter, Legal.\n"},
      {{"--paper=", "a.txt", "out.ps", "80", "P"},
       "** ERROR : Paper '' is not known; the papers are A4, A3, A5, Letter, Legal.\n"},
      {{"--wrap=yes", "a.txt", "out.ps", "80", "P"}, "** ERROR : Option '--wrap' takes no value.\n"},
      {{"--headers", "a.txt", "out.ps", "80", "P"},
       "** ERROR : Unknown option '--headers'; varendil --help lists the options.\n"},
      {{"--wrap", "--paper"}, "** ERROR : Option '--paper' needs a value: --paper=VALUE.\n"},
  };
  for (const Case& c : cases) {
    auto run = spawn_varendil(c.args, in(dir));
    EXPECT_EQ(run.status, 255) << c.args[0];
    EXPECT_EQ(run.out, testing::kBanner + c.message) << c.args[0];
    EXPECT_FALSE(testing::file_exists(dir / "out.ps")) << c.args[0];
  }
  // After "--" a word that looks like an option is the pattern.
  write_file(dir / "--wrap", "a file of that name\n");
  auto run = spawn_varendil({"--header", "--", "--wrap", "out.ps", "80", "P"}, in(dir));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(read_file(dir / "out.ps").find("(--wrap "), std::string::npos);
}

// The warning comes exactly when a line lost something at the width: one
// line on the error stream, after the run, naming the count, the first cut
// line's file and number, and --wrap; the status stays 0.
TEST(CutWarning, ExactlyWhenALineWasCut) {
  TempDir dir;
  write_file(dir / "fits.txt", "1234567890\n\tsh\n1234567890    \t  \n");
  write_file(dir / "cut.txt", "short\n\f\n12345678901\nok\n123456789012345\n");
  write_file(dir / "more.txt", "12345678901\n");
  struct Case {
    std::vector<std::string> args;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      {{"fits.txt", "out.ps", "10", "P"}, ""},
      {{"cut.txt", "out.ps", "15", "P"}, ""},
      {{"cut.txt", "out.ps", "10", "P"},
       "** WARNING : 2 lines were longer than 10 columns and cut; the first: 'cut.txt' line 3. "
       "--wrap keeps them whole.\n"},
      {{"--wrap", "cut.txt", "out.ps", "10", "P"}, ""},
      {{"--line-numbers", "cut.txt", "out.ps", "14", "P"},
       "** WARNING : 1 line was longer than 14 columns and cut; the first: 'cut.txt' line 5. "
       "--wrap keeps them whole.\n"},
      {{"*.txt", "out.ps", "10", "P"},
       "** WARNING : 3 lines were longer than 10 columns and cut; the first: 'cut.txt' line 3. "
       "--wrap keeps them whole.\n"},
      {{"-", "-", "10", "P"},
       "** WARNING : 1 line was longer than 10 columns and cut; the first: '-' line 1. "
       "--wrap keeps them whole.\n"},
  };
  for (const Case& c : cases) {
    auto run = spawn_varendil(c.args, in(dir, "12345678901\n"));
    EXPECT_EQ(run.status, 0) << c.args[0];
    // The stream on standard output puts the messages on the error stream:
    // the warning is the last line there.
    const std::string err = c.args[1] == "-" ? run.err.substr(run.err.find("** ") ) : run.err;
    EXPECT_EQ(err, c.warning) << c.args[0] << " " << c.args[2];
    EXPECT_EQ(run.out.find("WARNING"), std::string::npos);
  }
}

// With --wrap every character of the input comes back, in order, from the
// printed pages: Ghostscript's text of the stream and pdftotext's of the
// PDF. The text has tabs, escapes, characters beyond ASCII, a form feed
// on a continuation and a wrapped last line of a page.
TEST(Wrap, EveryCharacterComesBackInOrder) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 60; ++i) {
    text += "line" + std::to_string(i) + "\tcol(8)\\x " + std::string(static_cast<size_t>(i * 3), 'w') +
            " caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac" + (i % 17 == 0 ? "\fafter-form-feed" : "") + "\n";
  }
  write_file(dir / "wide.txt", text);
  const std::string expected = without_blanks(text);
  for (const char* width : {"20", "37", "80"}) {
    for (const std::string& options : {std::string("--wrap"), std::string("--wrap --line-numbers")}) {
      SCOPED_TRACE(std::string(width) + " " + options);
      std::vector<std::string> args;
      std::istringstream words(options);
      for (std::string w; words >> w;) args.push_back(w);
      args.insert(args.end(), {"wide.txt", "wide.ps", width, "P"});
      auto run = spawn_varendil(args, in(dir));
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");  // nothing was cut
      std::string rendered = rendered_text(dir / "wide.ps");
      if (options.find("numbers") != std::string::npos) {
        // The numbers come out before each line: take them back out.
        std::string plain;
        std::istringstream lines(rendered);
        for (std::string line; std::getline(lines, line);) {
          const size_t first = line.find_first_not_of(' ');
          const size_t after = first == std::string::npos ? first : line.find_first_not_of("0123456789", first);
          plain += (after != std::string::npos && after > first && line[after] == ' ' && after <= 7 + first)
                       ? line.substr(after) : line;
          plain += '\n';
        }
        rendered = plain;
      }
      EXPECT_EQ(without_blanks(rendered), expected);
      if (writes_pdf() && options == "--wrap") {
        args.back() = "P";
        args[args.size() - 3] = "wide.pdf";
        ASSERT_EQ(spawn_varendil(args, in(dir)).status, 0);
        // -layout: the lines as they stand on the page (without it pdftotext
        // reads aligned words as a column of their own).
        EXPECT_EQ(without_blanks(shell_output("pdftotext -layout '" + dir / "wide.pdf" + "' -")), expected);
      }
    }
  }
}

// Wide characters (two columns, from the fonts) wrap whole, also where the
// line is narrower than one of them: every one comes back in order, and a
// cut line without --wrap is warned about.
TEST(Wrap, WideCharactersComeBackInOrder) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  // The suite runs with the glyph fonts off; this test needs Debian's CJK font.
  const char* cjk = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
  if (!testing::file_exists(cjk)) GTEST_SKIP() << cjk << " is not installed (fonts-droid-fallback)";
  setenv("VARENDIL_FONTS", cjk, 1);
  TempDir dir;
  const std::string text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e a\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\n"
                           "x\t\xe4\xb8\xad\xe6\x96\x87\n";
  write_file(dir / "wide.txt", text);
  for (const char* width : {"1", "2", "3", "5", "9"}) {
    SCOPED_TRACE(width);
    auto run = spawn_varendil({"--wrap", "wide.txt", "wide.ps", width, "P"}, in(dir));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string rendered = rendered_text(dir / "wide.ps");
    if (rendered.find('?') != std::string::npos) GTEST_SKIP() << "no font with CJK glyphs is installed";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(without_blanks(rendered), without_blanks(text));
    auto cut = spawn_varendil({"wide.txt", "cut.ps", width, "P"}, in(dir));
    EXPECT_EQ(cut.status, 0);
    EXPECT_NE(cut.err.find("** WARNING : 2 lines were longer than"), std::string::npos) << cut.err;
  }
}

// The text of each page of the stream `ps`, as Ghostscript reads it, with
// LF line ends.
std::vector<std::string> rendered_pages(const std::string& ps) {
  std::vector<std::string> pages;
  for (int page = 1;; ++page) {
    std::string text = shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -dFirstPage=" +
                                    std::to_string(page) + " -dLastPage=" + std::to_string(page) +
                                    " -sOutputFile=- '" + ps + "' 2>&1");
    std::erase(text, '\r');
    // Past the last page Ghostscript gives nothing.
    if (text.empty() || (!pages.empty() && text == pages.back())) break;
    pages.push_back(text);
  }
  return pages;
}

// How many files (not folders: a run's captured output has one there)
// `path` holds.
int entries_in(const std::string& path) {
  DIR* folder = opendir(path.c_str());
  if (!folder) return -1;
  int entries = 0;
  while (dirent* e = readdir(folder)) entries += e->d_type != DT_DIR;
  closedir(folder);
  return entries;
}

// The header stands on top of every page, "Page n of m" counted within
// each file, with the file's modification time (not today's): the same
// files give the same bytes.
TEST(Header, OnEveryPageOfEveryFile) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  std::string three, one;
  for (int i = 1; i <= 120; ++i) three += "three " + std::to_string(i) + "\n";  // 53 a page
  one = "one line\n";
  write_file(dir / "a.txt", three);
  write_file(dir / "b.txt", one);
  ASSERT_EQ(system(("touch -d '2001-02-03 04:05' '" + dir / "a.txt" + "' '" + dir / "b.txt" + "'").c_str()), 0);
  ScopedEnv tz("TZ", "UTC");
  auto run = spawn_varendil({"--header", "*.txt", "out.ps", "80", "P"}, in(dir));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> pages = rendered_pages(dir / "out.ps");
  ASSERT_EQ(pages.size(), 4u);
  const char* headers[] = {"a.txt", "Page 1 of 3", "a.txt", "Page 2 of 3",
                           "a.txt", "Page 3 of 3", "b.txt", "Page 1 of 1"};
  for (size_t page = 0; page < 4; ++page) {
    const std::string first = pages[page].substr(0, pages[page].find('\n'));
    EXPECT_NE(first.find(headers[2 * page]), std::string::npos) << first;
    EXPECT_NE(first.find("2001-02-03 04:05  " + std::string(headers[2 * page + 1])), std::string::npos)
        << first;
  }
  // The lines go on under the header: 53 on a full page of 55.
  EXPECT_NE(pages[0].find("three 53\n"), std::string::npos);
  EXPECT_EQ(pages[0].find("three 54"), std::string::npos);
  EXPECT_NE(pages[1].find("three 54\n"), std::string::npos);
  // The PDF's pages carry the same headers.
  if (writes_pdf()) {
    ASSERT_EQ(spawn_varendil({"--header", "*.txt", "out.pdf", "80", "P"}, in(dir)).status, 0);
    std::string text = shell_output("pdftotext -layout '" + dir / "out.pdf" + "' -");
    std::vector<std::string> pdf_pages(1);
    for (char c : text) {
      if (c == '\f') {
        pdf_pages.emplace_back();
      } else {
        pdf_pages.back() += c;
      }
    }
    ASSERT_GE(pdf_pages.size(), 4u) << text;
    for (size_t page = 0; page < 4; ++page) {
      // pdftotext spaces the words as it sees fit.
      const std::string first = pdf_pages[page].substr(0, pdf_pages[page].find('\n'));
      EXPECT_NE(first.find(headers[2 * page]), std::string::npos) << first;
      EXPECT_NE(first.find("2001-02-03 04:05"), std::string::npos) << first;
      EXPECT_NE(first.find(headers[2 * page + 1]), std::string::npos) << first;
    }
  }
  // The same files, another day: the same bytes.
  const std::string first_stream = read_file(dir / "out.ps");
  auto again = spawn_varendil({"--header", "*.txt", "again.ps", "80", "P"}, in(dir));
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(read_file(dir / "again.ps"), first_stream);
}

// Standard input is read once: a pipe is copied to a temporary file that
// nothing else sees and that is gone after the run; its pages are counted
// like a file's, and its header has no time.
TEST(Header, StandardInputThroughAPipe) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  TempDir spool;
  ScopedEnv tmp("TMPDIR", spool.path.c_str());
  // With the glyph fonts off, and on (their look-ahead copies the pipe first).
  for (const char* fonts : {"", "(unset)"}) {
    SCOPED_TRACE(std::string("VARENDIL_FONTS=") + fonts);
    ScopedEnv font_list("VARENDIL_FONTS", *fonts ? nullptr : "");
    const std::string status = shell_output("cd '" + dir.path + "' && seq 1 60 | sed 's/^/piped /' | " +
                                            VARENDIL_BINARY " --header - out.ps 80 P >/dev/null; echo $?");
    ASSERT_EQ(status, "0\n");
    const std::vector<std::string> pages = rendered_pages(dir / "out.ps");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("Page 1 of 2"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("Page 2 of 2"), std::string::npos) << pages[1];
    const std::string header = pages[0].substr(0, pages[0].find('\n'));
    EXPECT_EQ(header.find(':'), std::string::npos) << "a pipe has no time: " << header;
    EXPECT_EQ(header.substr(header.find_first_not_of(' '), 2), "- ") << header;
    EXPECT_NE(pages[1].find("piped 60"), std::string::npos);
  }
  // Nothing is left in the temporary folder.
  EXPECT_EQ(entries_in(spool.path), 0);

  // Nor when the run is killed while it copies: the copy never had a name.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  RunOptions options = in(dir);
  options.input_fd = pipe_ends[0];
  testing::Started started = testing::start_varendil({"--header", "-", "killed.ps", "80", "P"}, options);
  close(pipe_ends[0]);
  const std::string block(65536, 'k');
  for (int i = 0; i < 16; ++i) ASSERT_EQ(write(pipe_ends[1], block.data(), block.size()), 65536);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(entries_in(spool.path), 0);
  kill(started.pid, SIGKILL);
  close(pipe_ends[1]);
  testing::finish_varendil(started);
  EXPECT_EQ(entries_in(spool.path), 0);
}

// Line numbers with a header and wrapping: every page's header, then the
// numbered lines, a wrapped one's continuation under its text.
TEST(LineNumbers, WithWrapAndHeader) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  write_file(dir / "n.txt", "first\n" + std::string(30, 'x') + "yz\nlast\n");
  auto run = spawn_varendil({"--line-numbers", "--wrap", "--header", "n.txt", "n.ps", "30", "P"}, in(dir));
  ASSERT_EQ(run.status, 0) << run.err;
  std::string text = rendered_text(dir / "n.ps");
  std::erase(text, '\r');
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << text;
  EXPECT_NE(lines[0].find("n.txt"), std::string::npos) << text;
  EXPECT_NE(lines[0].find("Page 1 of 1"), std::string::npos) << text;
  // The numbers right-aligned in their field, the text after them, a
  // continuation's text under its line's.
  const size_t text_column = lines[1].find("first");
  EXPECT_EQ(lines[1].substr(text_column - 2), "1 first") << text;
  EXPECT_EQ(lines[2].substr(text_column - 2), "2 " + std::string(30, 'x')) << text;
  EXPECT_EQ(lines[3].find_first_not_of(' '), text_column) << text;
  EXPECT_EQ(lines[3].substr(text_column), "yz") << text;
  EXPECT_EQ(lines[4].substr(text_column - 2), "3 last") << text;
  // The font is sized for 30 + 7 columns: the numbered line fills the line.
  const auto boxes = page_boxes(dir / "n.ps", 595, 842);
  ASSERT_EQ(boxes.size(), 1u);
  expect_on_the_sheet(boxes, 595, 842);
  EXPECT_GT(boxes[0][2], 540);
}

}  // namespace
}  // namespace varendil
