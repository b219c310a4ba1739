// SPDX-License-Identifier: MIT
// Every printed character lies on the sheet, at the extreme widths too:
// Ghostscript's bbox device measures the ink of every page, which the
// sheet's edges would cut.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/layout.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::shell_output;
using testing::TempDir;
using testing::write_file;

// Glyphs that reach far: wide, descending, tall and accented ones.
const std::vector<std::string> kFarReaching = {"W", "_", "g", "|", "\xc3\x89", "\xc3\x85", "(",
                                               "j", "Q", "@", "y", "M"};

// How many pages `text_of` fills: two, or where a page holds one line,
// one for each far-reaching glyph.
int pages_of(const Layout& layout) {
  return layout.lines_per_page > 1 ? 2 : static_cast<int>(kFarReaching.size());
}

// A text that fills pages_of(layout) pages: a line of the far-reaching
// glyphs across the whole width at the top of each page, then short lines
// of them down to the page's last line.
std::string text_of(const Layout& layout) {
  const int lines = layout.lines_per_page > 0 ? layout.lines_per_page : 1;
  std::string text;
  for (int page = 0; page < pages_of(layout); ++page) {
    for (int line = 0; line < lines; ++line) {
      const int length = line == 0 ? layout.columns : 3;
      for (int column = 0; column < length; ++column) {
        text += kFarReaching[static_cast<size_t>(page + line + column) % kFarReaching.size()];
      }
      text += "\n";
    }
  }
  return text;
}

TEST(Sheet, EveryCharacterOnTheSheetAtTheExtremeWidths) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  struct Width {
    int columns;
    char orientation;
  } widths[] = {{1, 'P'}, {1, 'L'}, {2, 'P'}, {2, 'L'}, {32767, 'P'}, {32767, 'L'},
                // Where the printed size makes the line run past the edge,
                // and where the printed spacing runs the page off the bottom.
                {11600, 'P'}, {12754, 'P'}, {16369, 'L'}, {19104, 'L'}};
  for (const Width& w : widths) {
    const Layout layout = compute_layout(static_cast<int16_t>(w.columns), w.orientation);
    write_file(dir / "text.txt", text_of(layout));
    const std::string width = std::to_string(w.columns);
    const std::string where = width + " " + w.orientation;
    auto run = testing::spawn_varendil({"text.txt", "out.ps", width, std::string(1, w.orientation)},
                                       testing::in_directory(dir));
    ASSERT_EQ(run.status, 0) << where;
    // Glyphs of a few hundredths of a point leave ink only at a fine
    // resolution.
    const std::string resolution = w.columns > 1000 ? "-r20000" : "-r720";
    std::istringstream report(shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox " +
                                           resolution + " '" + dir / "out.ps" +
                                           "' 2>&1 | grep '^%%HiResBoundingBox:'"));
    std::string word;
    int pages = 0;
    double box[4];
    while (report >> word >> box[0] >> box[1] >> box[2] >> box[3]) {
      ++pages;
      // Ink cut by an edge ends exactly there; a blank page has no box.
      EXPECT_GT(box[0], 0) << where << " page " << pages;
      EXPECT_GT(box[1], 0) << where << " page " << pages;
      EXPECT_LT(box[2], 595) << where << " page " << pages;
      EXPECT_LT(box[3], 842) << where << " page " << pages;
      EXPECT_LT(box[0], box[2]) << where << " page " << pages << " is blank";
      EXPECT_LT(box[1], box[3]) << where << " page " << pages << " is blank";
    }
    EXPECT_EQ(pages, pages_of(layout)) << where;
  }
}

}  // namespace
}  // namespace varendil
