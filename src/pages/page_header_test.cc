// SPDX-License-Identifier: MIT
#include "pages/page_header.h"

#include <gtest/gtest.h>

namespace varendil {
namespace {

TEST(PageHeader, NameLeftTimeAndPageRight) {
  const PageHeader header{"src/notes.txt", "2026-12-23 19:57", 12};
  const std::string line = header_line(header, 3, 60);
  EXPECT_EQ(line, "src/notes.txt" + std::string(17, ' ') + "2026-12-23 19:57  Page 3 of 12");
  EXPECT_EQ(line.size(), 60u);
}

// Where the line is narrow, the name gives way first, then the time; the
// page number is cut last.
TEST(PageHeader, NarrowLinesKeepThePageNumber) {
  const PageHeader header{"some/long/directory/name.txt", "2026-12-23 19:57", 2};
  struct Case {
    int columns;
    const char* line;
  };
  const Case cases[] = {
      {59, "some/long/directory/name.txt  2026-12-23 19:57  Page 1 of 2"},
      {48, "...ctory/name.txt  2026-12-23 19:57  Page 1 of 2"},
      {40, "...me.txt  2026-12-23 19:57  Page 1 of 2"},
      {30, " 2026-12-23 19:57  Page 1 of 2"},
      {20, "         Page 1 of 2"},
      {11, "Page 1 of 2"},
      {6, "Page 1"},
      {0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(header_line(header, 1, c.columns), c.line) << c.columns;
}

// A name's characters print as the text's do; a control character as '?'.
TEST(PageHeader, NameCharactersAsTheFontHasThem) {
  const PageHeader header{"caf\xc3\xa9 e\xcc\x81\x1b.txt", "", 1};
  EXPECT_EQ(header_line(header, 1, 30), "caf\xe9 \xe9?.txt" + std::string(8, ' ') + "Page 1 of 1");
}

TEST(PageHeader, LinesTakenFromThePage) {
  EXPECT_EQ(header_lines_for(55), 2);
  EXPECT_EQ(header_lines_for(3), 2);
  EXPECT_EQ(header_lines_for(2), 1);
  EXPECT_EQ(header_lines_for(1), 0);
  EXPECT_EQ(header_lines_for(0), 0);
}

}  // namespace
}  // namespace varendil
