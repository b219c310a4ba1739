// SPDX-License-Identifier: MIT
// The paginator's lines in a listing: long lines wrapped, line numbers, a
// header on every page, and the count of lines cut at the width.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pages/paginator.h"
#include "postscript/fragments.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using namespace std::literals;

using testing::TempDir;
using testing::write_file;

struct Converted {
  std::string tokens;
  FileReport report;
};

// Converts `text` as the run's only file at `columns` with `listing`; a
// page holds `lines` lines (0: as the layout has it). The stream comes back
// as test tokens (testing::tokenize).
Converted convert(const std::string& text, int columns, Listing listing, int lines = 0,
                  const char* shown_name = "in.txt") {
  TempDir dir;
  write_file(dir / "in.txt", text);
  Layout layout = compute_layout(static_cast<int16_t>(columns), 'P', kA4, listing);
  if (lines > 0) {
    layout.lines_per_page = static_cast<int16_t>(lines);
    if (listing.header) layout.header_lines = static_cast<int16_t>(header_lines_for(lines));
  }
  const PageFragments fragments = format_fragments(layout);
  OutputStream out;
  EXPECT_EQ(open_output(out, (dir / "out.ps").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  TextInput input;
  StreamState stream;
  Converted converted;
  EXPECT_EQ(convert_file((dir / "in.txt").c_str(), layout, postscript_format(fragments), stream,
                         input, out, shown_name, &converted.report),
            FileOutcome::converted);
  write_trailer(out, stream);
  EXPECT_TRUE(close_output(out));
  converted.tokens = testing::tokenize(testing::read_file(dir / "out.ps"), layout);
  return converted;
}

constexpr Listing kWrap{true, false, false};

struct WrapCase {
  const char* name;
  std::string_view text;
  int columns;
  int lines;  // a page's lines
  const char* tokens;
};

// Wrapped lines go on at the width, each continuation a line of the page;
// tabs keep their stops on every printed line, a form feed still ends the
// page, and the line ends, form feeds and zero bytes right at the width
// act as anywhere.
const WrapCase kWrapCases[] = {
    {"short lines stay", "ab\ncd\n", 4, 10, "H S1 (ab) (cd) E T1"},
    {"a long line goes on", "abcdefghij\n", 4, 10, "H S1 (abcd) (efgh) (ij) E T1"},
    {"exactly the width", "abcd\nef\n", 4, 10, "H S1 (abcd) (ef) E T1"},
    {"twice the width", "abcdefgh\nx\n", 4, 10, "H S1 (abcd) (efgh) (x) E T1"},
    {"no line end at the end", "abcdef", 4, 10, "H S1 (abcd) (ef) E T1"},
    {"a tab at the width", "abcdefgh\tx\n", 8, 10, "H S1 (abcdefgh) (        ) (x) E T1"},
    {"a tab crossing the width", "abcdefghij\tx\n", 12, 10, "H S1 (abcdefghij  ) (x) E T1"},
    {"tab stops of the printed line", "abcdefghijkl\tx\n", 12, 10,
     "H S1 (abcdefghijkl) (        x) E T1"},
    {"tabs on a continuation", "abcdefghijkl\tx\ty\n", 8, 10,
     "H S1 (abcdefgh) (ijkl    ) (x       ) (y) E T1"},
    {"a form feed on a continuation", "abcdefg\fhi\n", 4, 10, "H S1 (abcd) (efg) E S2 (hi) E T2"},
    {"a form feed at the width", "abcd\fef\n", 4, 10, "H S1 (abcd) E S2 (ef) E T2"},
    {"a zero byte at the width", "abcd\0ef\ngh\n"sv, 4, 10, "H S1 (abcd) (gh) E T1"},
    {"a wrapped last line of a page", "abcdef\nxy\n", 4, 2, "H S1 (abcd) (ef) E S2 (xy) E T2"},
    {"a continuation opens the next page", "a\nbcdef\n", 4, 2, "H S1 (a) (bcde) E S2 (f) E T2"},
    {"wide text, escapes and characters", "(a\\b)c\xc3\xa9\n", 3, 10,
     "H S1 (\\050a\\\\) (b\\051c) (\xe9) E T1"},
    {"a mark after the width composes", "abce\xcc\x81x\n", 4, 10, "H S1 (abc\xe9) (x) E T1"},
};

TEST(Listing, WrapCases) {
  for (const WrapCase& c : kWrapCases) {
    const Converted converted = convert(std::string(c.text), c.columns, kWrap, c.lines);
    EXPECT_EQ(converted.tokens, c.tokens) << c.name;
    EXPECT_EQ(converted.report.cut_lines, 0) << c.name;
  }
}

// The cut lines are counted, with the first one's number in the file: a
// line that fits, or loses only blanks, is no cut.
TEST(Listing, CutLinesAreCounted) {
  struct Case {
    std::string_view text;
    int cut_lines, first_cut_line;
  };
  const Case cases[] = {
      {"abcd\nef\n", 0, 0},
      {"abcd   \t \nef\n", 0, 0},
      {"ab\nabcde\nabcdef\nab\n", 2, 2},
      {"\f\nab\n\fabcdef\n", 1, 3},
      {"ab\fcd\nabcde\n", 1, 2},
      {"\0\n\0\nabcde"sv, 1, 3},
      {"ab\0xyzxyz\nabcdef\n"sv, 1, 2},
      {"abcd\fef\n", 1, 1},  // the form feed after the width goes with the rest
      {"a\nb\nc\nd\ne\nabcde\n", 1, 6},  // on the second page
  };
  for (const Case& c : cases) {
    const Converted converted = convert(std::string(c.text), 4, Listing{}, 3);
    EXPECT_EQ(converted.report.cut_lines, c.cut_lines) << &c - cases << "\n" << converted.tokens;
    EXPECT_EQ(converted.report.first_cut_line, c.first_cut_line) << c.text;
  }
}

constexpr Listing kNumbers{false, true, false};
constexpr Listing kWrappedNumbers{true, true, false};

// Long texts go through the block loop, which cuts lines itself; a
// numbered listing takes every line through the full rules, at the same
// text width: both count the same cut lines and the same first one. The
// lines are cut right at the width, with only blanks after it, with a
// combining mark after it, with escapes and tabs before it, at the end of
// a page, with their rest past the block, and past the window.
TEST(Listing, CutLinesAreCountedAlikeByTheBlockLoop) {
  const std::string rests[] = {"",  "   \t ", "x", "\xcc\x81rest", std::string(100, ' '),
                               std::string(99, ' ') + "y", std::string(200 * 1000, 'z')};
  const std::string befores[] = {"", "(a)\t", "\t\t", "\xc3\xa9(", "\\"};
  for (int columns : {20, 80}) {
    std::string text;
    for (int i = 0; text.size() < 700 * 1000; ++i) {
      const std::string& before = befores[i % 5];
      std::string line = before + std::string(static_cast<size_t>(columns), 'w');
      line.resize(line.size() - static_cast<size_t>(i % 3));  // at the width, or just short of it
      line += rests[(i / 3) % 7];
      text += line + "\n" + std::string(static_cast<size_t>(i % 41), 'p') + "\n";
    }
    const Converted bulk = convert(text, columns, Listing{});
    const Converted full = convert(text, columns, kNumbers);
    EXPECT_GT(bulk.report.cut_lines, 0);
    EXPECT_EQ(bulk.report.cut_lines, full.report.cut_lines) << columns << " columns";
    EXPECT_EQ(bulk.report.first_cut_line, full.report.first_cut_line) << columns << " columns";
  }
}

// Every line starts with its number in the file, in a field of six digits
// and a space; a continuation's field is blank, and the width is the
// text's.
TEST(Listing, LineNumbers) {
  struct Case {
    const char* name;
    std::string_view text;
    Listing listing;
    const char* tokens;
  };
  const Case cases[] = {
      {"numbered", "ab\n\ncd\n", kNumbers, "H S1 (     1 ab) (     2 ) (     3 cd) E T1"},
      {"cut at the text's width", "abcdef\n", kNumbers, "H S1 (     1 abcd) E T1"},
      {"wrapped", "abcdefghij\nk\n", kWrappedNumbers,
       "H S1 (     1 abcd) (       efgh) (       ij) (     2 k) E T1"},
      {"a form feed's rest", "ab\fcd\nef\n", kNumbers, "H S1 (     1 ab) E S2 (       cd) (     2 ef) E T2"},
      {"a form feed first", "ab\n\fcd\n", kNumbers, "H S1 (     1 ab) () E S2 (     2 cd) E T2"},
      {"a form feed alone", "ab\n\f\ncd\n", kNumbers, "H S1 (     1 ab) () E S2 (     3 cd) E T2"},
      {"tabs count from the text", "ab\tx\n", kNumbers, "H S1 (     1 ab      ) E T1"},
      {"a mark does not compose with the number", "\xcc\x81x\n", kNumbers, "H S1 (     1 x) E T1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(std::string(c.text), 4, c.listing, 10).tokens, c.tokens) << c.name;
  }
  // Past six digits the number takes what it needs.
  std::string many;
  for (int i = 0; i < 1000000; ++i) many += "x\n";
  const std::string tokens = convert(many, 4, kNumbers, 50).tokens;
  EXPECT_NE(tokens.find("(999999 x) (1000000 x) E"), std::string::npos);
}

constexpr Listing kHeader{false, false, true};

// The header takes two lines of every page: the name, time and page
// number, and an empty line; the text fills the rest.
TEST(Listing, HeaderOnEveryPage) {
  const Converted converted = convert("a\nb\nc\nd\ne\n", 50, kHeader, 4, "shown (1).txt");
  std::string tokens = converted.tokens;
  // The file's time, as it was written just now: "YYYY-MM-DD HH:MM".
  const size_t time = tokens.find("  20");
  ASSERT_NE(time, std::string::npos) << tokens;
  const std::string stamp = tokens.substr(time + 2, 16);
  EXPECT_EQ(stamp.size(), 16u);
  for (size_t at; (at = tokens.find(stamp)) != std::string::npos;) tokens.replace(at, 16, "TIME");
  const std::string gap(50 - 13 - 16 - 2 - 11, ' ');
  EXPECT_EQ(tokens,
            "H S1 (shown \\0501\\051.txt" + gap + "TIME  Page 1 of 3) () (a) (b) E "
            "S2 (shown \\0501\\051.txt" + gap + "TIME  Page 2 of 3) () (c) (d) E "
            "S3 (shown \\0501\\051.txt" + gap + "TIME  Page 3 of 3) () (e) E T3");
  EXPECT_EQ(converted.report.pages, 3);
}

}  // namespace
}  // namespace varendil
