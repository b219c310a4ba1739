// SPDX-License-Identifier: MIT
#include "files/pattern.h"

#include <string>

#include <gtest/gtest.h>

namespace varendil {
namespace {

// Checks split_pattern against tables of literal rows, each giving a pattern and the drive and
// directory prefix expected from it. A row passes through expect_splits under one explicit
// PathRules value, so both rule sets are tested on every host. A last test joins the parts with
// file names to show that they form paths.
struct Split {
  const char* pattern;
  const char* drive;
  const char* directory;
};

// A mismatch does not stop the loop, so one run reports every bad row, and the streamed pattern
// tells which row failed.
void expect_splits(PathRules rules, std::initializer_list<Split> splits) {
  for (const Split& s : splits) {
    PatternParts parts = split_pattern(s.pattern, rules);
    EXPECT_EQ(parts.drive, s.drive) << s.pattern;
    EXPECT_EQ(parts.directory, s.directory) << s.pattern;
  }
}

// The last colon decides: "A:B:\*" gives "B:" because the run restarts after the first colon. A
// run is cut to two characters, so "ABC:*" gives "AB" without its colon. In "\:*" the separator
// lies before the colon, so the directory stays empty.
TEST(SplitPattern, DriveLetterRules) {
  expect_splits(PathRules::drive_letter,
                {
                    {"C:\\DOCS\\*.TXT", "C:", "\\DOCS\\"},
                    {"*.TXT", "", ""},
                    {"C:*.TXT", "C:", ""},
                    {"C:DOCS\\*.TXT", "C:", "DOCS\\"},
                    {"DOCS\\*.TXT", "", "DOCS\\"},
                    {"\\DOCS\\*.TXT", "", "\\DOCS\\"},
                    {"..\\*.TXT", "", "..\\"},
                    {"C:\\MY.DIR\\*.TXT", "C:", "\\MY.DIR\\"},
                    {"D:\\X.Y\\Z\\*.*", "D:", "\\X.Y\\Z\\"},
                    {"C:/DOCS/*.TXT", "C:", "/DOCS/"},
                    {":X\\*", ":", "X\\"},
                    {"\\:*", ":", ""},
                    {"A:B:\\*", "B:", "\\"},
                    {"ABC:*", "AB", ""},
                    {".\\*", "", ".\\"},
                    {"\\\\server\\share\\dir\\*.txt", "", "\\\\server\\share\\dir\\"},
                    {"//server/share/*.txt", "", "//server/share/"},
                });
}

// Colons and backslashes are ordinary characters here, so "C:\DOCS\*.TXT" has no prefix at all.
TEST(SplitPattern, PosixRules) {
  expect_splits(PathRules::posix, {
                                      {"docs/*.txt", "", "docs/"},
                                      {"*.txt", "", ""},
                                      {"/abs/dir/*.txt", "", "/abs/dir/"},
                                      {"../*.txt", "", "../"},
                                      {"a:b/*.txt", "", "a:b/"},
                                      {"C:\\DOCS\\*.TXT", "", ""},
                                      {"dir.d/x.y/*", "", "dir.d/x.y/"},
                                      {"dir/", "", "dir/"},
                                      {"/", "", "/"},
                                      {"", "", ""},
                                  });
}

// A drive-letter path joins back to the pattern's own directory part.
TEST(SplitPattern, PathsJoinToTheSearchedDirectory) {
  PatternParts parts = split_pattern("DOCS\\*.TXT", PathRules::drive_letter);
  // The drive is empty for this pattern, so the joined path starts with the directory, as in
  // "DOCS\A.TXT".
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    EXPECT_EQ(parts.drive + parts.directory + name, std::string("DOCS\\") + name);
  }
}

}  // namespace
}  // namespace varendil
