// SPDX-License-Identifier: MIT
// The stream as the printer's interpreter sees it: Ghostscript renders it,
// and the pages and the text on them are checked.
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::rendered_text;
using testing::shell_output;
using testing::TempDir;
using testing::write_file;


int page_count(const std::string& ps) {
  std::string out =
      shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox '" + ps + "' 2>&1 | grep -c '%%BoundingBox'");
  return atoi(out.c_str());
}

// The path of cupsfilter, or "" when CUPS is not installed.
std::string cupsfilter_path() {
  std::string path = shell_output("command -v cupsfilter || ls /usr/sbin/cupsfilter 2>/dev/null");
  path.erase(path.find_last_not_of('\n') + 1);
  return path.substr(0, path.find('\n'));
}

// `text` with LF line ends, as Ghostscript's CR LF ones read in a test.
std::string plain_lines(std::string text) {
  std::erase(text, '\r');
  return text;
}

// How often `what` stands in `text`.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(Rendering, ThreePagesWithTheLinesOfTheInput) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  // 120 lines at 80 columns in portrait: 55, 55 and 10 lines.
  std::string text;
  for (int i = 1; i <= 120; ++i) {
    text += "Line " + std::to_string(i) + " (of 120) with a \\ and\ta tab\n";
  }
  write_file(dir / "long.txt", text);
  auto run = testing::spawn_varendil({"long.txt", "long.ps", "80", "P"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(page_count(dir / "long.ps"), 3);
  std::string rendered = rendered_text(dir / "long.ps");
  EXPECT_EQ(rendered.find("Error"), std::string::npos) << rendered.substr(0, 2000);
  for (int i = 1; i <= 120; ++i) {
    // The tab goes on to the next stop, 8 columns each.
    std::string line = "Line " + std::to_string(i) + " (of 120) with a \\ and";
    line += std::string(8 - line.size() % 8, ' ') + "a tab";
    EXPECT_NE(rendered.find(line), std::string::npos) << line;
  }
  // Lines keep their order across the pages.
  EXPECT_LT(rendered.find("Line 55 "), rendered.find("Line 56 "));
  EXPECT_LT(rendered.find("Line 110 "), rendered.find("Line 111 "));
}

TEST(Rendering, LandscapePagesAndFormFeeds) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  write_file(dir / "ff.txt", "first page\n\fkept\nstill second\n\f\nthird\n");
  auto run = testing::spawn_varendil({"ff.txt", "ff.ps", "132", "L"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(page_count(dir / "ff.ps"), 3);
  std::string rendered = rendered_text(dir / "ff.ps");
  // The rest of a form feed's line begins the next page; an empty rest
  // prints nothing.
  for (const char* line : {"first page", "kept", "still second", "third"}) {
    EXPECT_NE(rendered.find(line), std::string::npos) << line << "\n" << rendered;
  }
  const std::string second = shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -dFirstPage=2 -dLastPage=2 "
                                   "-sDEVICE=txtwrite -sOutputFile=- '" + dir / "ff.ps" + "'");
  EXPECT_NE(second.find("kept"), std::string::npos) << second;
  EXPECT_EQ(second.find("first page"), std::string::npos) << second;
}

// A CUPS queue takes the stream as PostScript whatever the file is called:
// its filters turn it into a PDF that holds the input's text.
TEST(Rendering, CupsTakesTheStreamAsPostScript) {
  if (cupsfilter_path().empty() || shell_output("command -v pdftotext").empty()) {
    GTEST_SKIP() << "cupsfilter (cups) or pdftotext (poppler-utils) is not installed";
  }
  TempDir dir;
  write_file(dir / "memo.txt", "Quarterly figures (draft)\n\tTotal: 42\nC:\\DATA\\2026\n");
  auto run = testing::spawn_varendil({"memo.txt", "job.prn", "80", "P"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0);
  const std::string cupsfilter = cupsfilter_path();
  std::string text = shell_output(cupsfilter + " -m application/pdf '" + (dir / "job.prn") +
                           "' 2>/dev/null | pdftotext - -");
  for (const char* line : {"Quarterly figures (draft)", "Total: 42", "C:\\DATA\\2026"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// A run of three files, of 2, 1 and 2 pages at 80 columns in portrait.
struct FivePageRun {
  TempDir dir;
  std::string ps;
  FivePageRun() : ps(dir / "run.ps") {
    std::string a, c;
    for (int i = 1; i <= 60; ++i) a += "first file line " + std::to_string(i) + "\n";
    for (int i = 1; i <= 70; ++i) c += "third file line " + std::to_string(i) + "\n";
    write_file(dir / "a.txt", a);
    write_file(dir / "b.txt", "the only line of the second file\n");
    write_file(dir / "c.txt", c);
    auto run = testing::spawn_varendil({"*.txt", "run.ps", "80", "P"}, testing::in_directory(dir));
    EXPECT_EQ(run.status, 0);
  }
};

// psselect picks a page by its structure comments: the third page of the
// run is the second file's one page, and only it.
TEST(Rendering, PsselectTakesOnePage) {
  if (!testing::have_ghostscript() || shell_output("command -v psselect").empty()) {
    GTEST_SKIP() << "psselect (psutils) or Ghostscript is not installed";
  }
  FivePageRun run;
  const std::string page = run.dir / "page3.ps";
  EXPECT_NE(shell_output("psselect -p3 '" + run.ps + "' '" + page + "' 2>&1").find("Wrote 1 pages"),
            std::string::npos);
  EXPECT_EQ(page_count(page), 1);
  std::string text = plain_lines(rendered_text(page));
  text.erase(0, text.find_first_not_of(' '));
  EXPECT_EQ(text, "the only line of the second file\n");
}

// CUPS's PostScript filter selects and n-ups the pages of the stream.
TEST(Rendering, CupsSelectsAndNUpsThePages) {
  const std::string cupsfilter = cupsfilter_path();
  if (cupsfilter.empty() || !testing::have_ghostscript()) {
    GTEST_SKIP() << "cupsfilter (cups) or Ghostscript is not installed";
  }
  FivePageRun run;
  const std::string fourth = run.dir / "fourth.ps";
  shell_output(cupsfilter + " -o page-ranges=4 -m application/vnd.cups-postscript '" + run.ps + "' > '" +
        fourth + "' 2>/dev/null");
  EXPECT_EQ(count_of(read_file(fourth), "%%Page:"), 1);
  const std::string text = plain_lines(rendered_text(fourth));
  EXPECT_NE(text.find("third file line 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("third file line 55\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("third file line 56"), std::string::npos) << text;
  EXPECT_EQ(text.find("first file"), std::string::npos) << text;

  const std::string two_up = run.dir / "two-up.ps";
  shell_output(cupsfilter + " -o number-up=2 -m application/vnd.cups-postscript '" + run.ps + "' > '" +
        two_up + "' 2>/dev/null");
  EXPECT_EQ(count_of(read_file(two_up), "%%Page:"), 3);
  EXPECT_EQ(page_count(two_up), 3);
}

// A device that defaults to US Letter still gets A4 pages, so that no
// first line is cut off.
TEST(Rendering, LetterDeviceGetsA4Pages) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  FivePageRun run;
  shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sPAPERSIZE=letter -r72 -sDEVICE=pgmraw -sOutputFile='" +
        run.dir / "page%d.pgm" + "' '" + run.ps + "'");
  for (int page = 1; page <= 5; ++page) {
    // The image's header: "P5", a comment, the width and the height.
    const std::string header =
        read_file(run.dir / ("page" + std::to_string(page) + ".pgm")).substr(0, 100);
    EXPECT_NE(header.find("\n595 842\n"), std::string::npos) << page << "\n" << header;
  }
  EXPECT_FALSE(testing::file_exists(run.dir / "page6.pgm"));
  EXPECT_NE(plain_lines(rendered_text(run.ps)).find("first file line 1\n"), std::string::npos);
}

// In landscape every page lies on the sheet, turned once: the file after
// one that ended with a form feed, after an empty one and after one that
// filled its last page exactly, starts where the first file started.
TEST(Rendering, LandscapePagesAllOnTheSheet) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  std::string full;
  for (int i = 0; i < 44; ++i) full += "a line\n";  // 44 lines a page at 132 columns
  write_file(dir / "1.txt", "first file, ended by a form feed\f");
  write_file(dir / "2.txt", "");
  write_file(dir / "3.txt", full);
  write_file(dir / "4.txt", "fourth file\n");
  auto run = testing::spawn_varendil({"*.txt", "out.ps", "132", "L"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0);
  std::istringstream report(shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox '" +
                                  dir / "out.ps" + "' 2>&1 | grep '^%%BoundingBox:'"));
  std::vector<std::vector<int>> boxes;
  std::string word;
  while (report >> word) {
    std::vector<int> box(4);
    report >> box[0] >> box[1] >> box[2] >> box[3];
    boxes.push_back(box);
  }
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_GE(box[0], 0);
    EXPECT_GE(box[1], 0);
    EXPECT_LE(box[2], 595);
    EXPECT_LE(box[3], 842);
    EXPECT_LT(box[0], box[2]);
    EXPECT_LT(box[1], box[3]);
    // The first line of every page starts at the same corner.
    EXPECT_EQ(box[0], boxes[0][0]);
    EXPECT_EQ(box[1], boxes[0][1]);
  }
}

// Control bytes in the text reach the printer as escapes: a CR before a
// structure comment starts no line that psselect would take for a page,
// and Ghostscript still shows the text around them.
TEST(Rendering, ControlBytesStayInsideTheText) {
  if (!testing::have_ghostscript() || shell_output("command -v psselect").empty()) {
    GTEST_SKIP() << "psselect (psutils) or Ghostscript is not installed";
  }
  TempDir dir;
  write_file(dir / "ctl.txt", "abc\r%%Page: 9 9\x04\x1b tail\n\x03" "second line\r\n");
  auto run = testing::spawn_varendil({"ctl.txt", "ctl.ps", "80", "P"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0);
  const std::string stream = read_file(dir / "ctl.ps");
  for (char control : {'\x03', '\x04', '\x1b'}) {
    EXPECT_EQ(stream.find(control), std::string::npos) << int{control};
  }
  EXPECT_EQ(count_of(stream, "\n%%Page:"), 1);
  EXPECT_NE(shell_output("psselect -p1- '" + dir / "ctl.ps" + "' '" + dir / "all.ps" + "' 2>&1")
                .find("Wrote 1 pages"),
            std::string::npos);
  const std::string text = rendered_text(dir / "ctl.ps");
  EXPECT_EQ(text.find("Error"), std::string::npos) << text;
  for (const char* shown : {"abc", "%%Page: 9 9", " tail", "second line"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
}

// Random bytes at random widths and orientations: Ghostscript renders every
// stream without an error, and prints as many pages as it has page ends.
TEST(Rendering, RandomInputRendersWithoutErrors) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  std::mt19937 engine(20261222);
  auto random = [&engine] { return static_cast<unsigned>(engine()); };
  // Bytes that shape the text come often; the rest are any byte at all.
  const std::string shaping = "\n\n\n\f\t()\\\r\x1a";
  constexpr int kFiles = 240;
  struct Sample {
    std::string ps;
    int page_ends;
  };
  std::vector<Sample> samples;
  for (int i = 0; i < kFiles; ++i) {
    std::string text(random() % 6000, '\0');
    for (char& c : text) {
      unsigned pick = random() % 100;
      c = pick < 20 ? shaping[random() % shaping.size()]
          : pick < 75 ? static_cast<char>(' ' + random() % 95)
                      : static_cast<char>(random() % 256);
    }
    unsigned columns = random() % 4 == 0 ? 1 + random() % 32767 : 1 + random() % 200;
    const char* orientation = random() % 2 ? "L" : "P";
    std::string name = "r" + std::to_string(i);
    write_file(dir / (name + ".txt"), text);
    auto run = testing::spawn_varendil({name + ".txt", name + ".ps", std::to_string(columns), orientation},
                                     testing::in_directory(dir));
    ASSERT_EQ(run.status, 0) << name;
    std::string stream = read_file(dir / (name + ".ps"));
    samples.push_back({dir / (name + ".ps"), count_of(stream, "showpage \r\n")});
  }
  // Several interpreters at once: each file is a run of its own.
  std::vector<std::string> reports(samples.size());
  std::vector<std::thread> workers;
  std::atomic<size_t> next{0};
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < samples.size();) {
        reports[i] = shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox '" + samples[i].ps + "' 2>&1");
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::string& report = reports[i];
    int pages = 0;
    for (size_t at = 0; (at = report.find("%%BoundingBox:", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(report.find("Error"), std::string::npos) << samples[i].ps << "\n" << report.substr(0, 500);
    EXPECT_EQ(pages, samples[i].page_ends) << samples[i].ps;
  }
}

// The text Ghostscript reads back from the pages of `ps`, line by line,
// without the left margin and without empty lines.
std::vector<std::string> rendered_lines(const std::string& ps) {
  std::vector<std::string> lines;
  std::istringstream text(rendered_text(ps));
  for (std::string line; std::getline(text, line);) {
    line.erase(0, line.find_first_not_of(' '));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A page of UTF-8, one of Latin-1 and one of Windows-1252: Ghostscript
// reads back the same characters, and box drawing as + - |.
TEST(Rendering, CharactersBeyondAsciiReadBack) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // what the page shows, in UTF-8
  } files[] = {
      {"utf8.txt",
       "\xef\xbb\xbf" "Café crème, déjà vu: 12,50 € ½\n"
       "“Œuvre” ‘Šárka’ – Ÿves — naïve…\n"
       "Cafe\xcc\x81 compose\xcc\x81\n"
       "├── src\n"
       "│   └── main.c\n",
       {"Café crème, déjà vu: 12,50 € ½", "“Œuvre” ‘Šárka’ – Ÿves — naïve…", "Café composé",
        "+-- src", "|   +-- main.c"}},
      {"latin1.txt", "Caf\xe9 cr\xe8me, d\xe9j\xe0 vu: 12,50 \xa3 \xbd \xff\n",
       {"Café crème, déjà vu: 12,50 £ ½ ÿ"}},
      {"cp1252.txt", "\x93\x8cuvre\x94 \x91\x8a\xe1rka\x92 \x96 \x9fves \x97 na\xefve\x85 \x80\n",
       {"“Œuvre” ‘Šárka’ – Ÿves — naïve… €"}},
  };
  for (const auto& f : files) {
    write_file(dir / f.name, f.bytes);
    const std::string ps = std::string(f.name) + ".ps";
    auto run = testing::spawn_varendil({f.name, ps, "60", "P"}, testing::in_directory(dir));
    ASSERT_EQ(run.status, 0) << f.name;
    EXPECT_EQ(rendered_lines(dir / ps), f.lines) << f.name;
  }
}

}  // namespace
}  // namespace varendil
