// SPDX-License-Identifier: MIT
#include "pages/paper.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "pages/layout.h"

namespace varendil {
namespace {

TEST(Paper, NamesAreFoundWhateverTheirCase) {
  for (const char* name : {"A4", "a4", "A3", "a5", "Letter", "LETTER", "letter", "legal"}) {
    const Paper* paper = find_paper(name);
    ASSERT_NE(paper, nullptr) << name;
    EXPECT_TRUE(strcasecmp(paper->name, name) == 0) << name;
  }
  for (const char* name : {"", "A", "A44", "a4 ", "letters", "b5", "executive", "Ä4"}) {
    EXPECT_EQ(find_paper(name), nullptr) << name;
  }
  EXPECT_EQ(paper_names(), "A4, A3, A5, Letter, Legal");
}

struct Sheet {
  const char* name;
  float portrait_line_pt, portrait_length_pt;
  int lines_at_80_portrait, lines_at_80_landscape;
};

// Each sheet keeps A4's margins on each side; the line and the page length
// swap with the orientation. The line counts at 80 columns are those of
// 80 * length / (2.0625 * line), worked by hand.
const Sheet kSheets[] = {
    {"A4", 527, 757, 55, 27},
    {"A3", 774, 1106, 55, 27},
    {"A5", 352, 510, 56, 26},
    {"Letter", 544, 707, 50, 29},
    {"Legal", 544, 923, 65, 22},
};

TEST(Paper, EachSheetInBothOrientations) {
  for (const Sheet& s : kSheets) {
    SCOPED_TRACE(s.name);
    const Paper& paper = *find_paper(s.name);
    const Layout portrait = compute_layout(80, 'P', paper);
    EXPECT_STREQ(portrait.paper.name, s.name);
    EXPECT_EQ(portrait.line_width_pt, s.portrait_line_pt);
    EXPECT_EQ(portrait.page_length_pt, s.portrait_length_pt);
    EXPECT_EQ(portrait.page_height_cm, paper.height_cm);
    EXPECT_EQ(portrait.lines_per_page, s.lines_at_80_portrait);
    const Layout landscape = compute_layout(80, 'L', paper);
    EXPECT_EQ(landscape.line_width_pt, s.portrait_length_pt);
    EXPECT_EQ(landscape.page_length_pt, s.portrait_line_pt);
    EXPECT_EQ(landscape.page_height_cm, paper.width_cm);
    EXPECT_EQ(landscape.lines_per_page, s.lines_at_80_landscape);
    // The cm and the whole points name the same sheet, to the point.
    EXPECT_NEAR(paper.width_cm / 2.54 * 72, paper.width_pt, 0.5);
    EXPECT_NEAR(paper.height_cm / 2.54 * 72, paper.height_pt, 0.5);
  }
  // A4 is the default, bit for bit.
  const Layout a4 = compute_layout(80, 'P');
  const Layout named = compute_layout(80, 'P', *find_paper("a4"));
  EXPECT_EQ(a4.font_size, named.font_size);
  EXPECT_EQ(a4.lines_per_page, named.lines_per_page);
}

}  // namespace
}  // namespace varendil
