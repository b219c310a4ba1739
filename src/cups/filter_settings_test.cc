// SPDX-License-Identifier: MIT
#include "cups/filter_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "cups/media.h"

namespace varendil {
namespace {

// The settings of `text` as "columns/orientation/wrap/header/paper", or the
// error message.
std::string read(const char* text) {
  // A fresh object for each call keeps one case's options from reaching the next: the reader sets
  // only the fields whose options it finds and leaves the rest as they were.
  FilterSettings settings;
  const std::string error = read_filter_settings(parse_job_options(text), settings);
  if (!error.empty()) return error;
  // A "d" marks columns the job did not give. The characters per inch are cut to five characters,
  // so 12 shows as "12.00" (from "12.000000") and 16.67 as "16.67".
  return std::to_string(settings.columns) + (settings.columns_given ? "" : "d") +
         (settings.cpi > 0 ? "@" + std::to_string(settings.cpi).substr(0, 5) : "") + "/" +
         (settings.landscape ? "L" : "P") + "/" + (settings.wrap ? "wrap" : "cut") + "/" +
         (settings.header ? "header" : "plain") + "/" + (settings.paper ? settings.paper->name : "");
}

// With cpi alone the columns stay at the default 80, since reading only stores cpi and
// settle_columns() converts it later. orientation-requested is read after landscape, so 3 or 6
// overrides it, while 7 leaves it standing.
TEST(FilterSettings, GoodValues) {
  struct {
    const char* options;
    const char* settings;
  } cases[] = {
      {"", "80d/P/wrap/plain/"},
      {"finishings=3 number-up=2 page-ranges=2-3 copies=4", "80d/P/wrap/plain/"},
      {"columns=132 landscape", "132/L/wrap/plain/"},
      {"columns=1", "1/P/wrap/plain/"},
      {"columns=32767", "32767/P/wrap/plain/"},
      {"columns=007", "7/P/wrap/plain/"},
      {"cpi=12", "80d@12.00/P/wrap/plain/"},
      {"cpi=16.67 columns=100", "100@16.67/P/wrap/plain/"},
      {"nolandscape", "80d/P/wrap/plain/"},
      {"landscape=no", "80d/P/wrap/plain/"},
      {"orientation-requested=4", "80d/L/wrap/plain/"},
      {"orientation-requested=5", "80d/L/wrap/plain/"},
      {"landscape orientation-requested=3", "80d/P/wrap/plain/"},
      {"landscape orientation-requested=6", "80d/P/wrap/plain/"},
      {"landscape orientation-requested=7", "80d/L/wrap/plain/"},
      {"nowrap", "80d/P/cut/plain/"},
      {"wrap=False", "80d/P/cut/plain/"},
      {"wrap=on", "80d/P/wrap/plain/"},
      {"prettyprint", "80d/P/wrap/header/"},
      {"prettyprint=off", "80d/P/wrap/plain/"},
      {"media=Letter", "80d/P/wrap/plain/Letter"},
      {"media=iso_a3_297x420mm", "80d/P/wrap/plain/A3"},
      {"media=tray-1,na_legal_8.5x14in", "80d/P/wrap/plain/Legal"},
      {"PageSize=A5", "80d/P/wrap/plain/A5"},
      // The job's media over the PPD option that cupsd adds.
      {"media=a4 PageSize=Letter", "80d/P/wrap/plain/A4"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.options), c.settings) << c.options;
}

// Each numeric row stops at a different check: "-5" at its first character, "80x" and "1e3" at
// characters left over after the number, the 23-digit value at the overflow of long, and 0 at the
// range test. With several bad values, the one reported follows the reader's order of checks, not
// the order in the job.
TEST(FilterSettings, BadValuesAreNamed) {
  struct {
    const char* options;
    const char* error;
  } cases[] = {
      {"columns=0", "columns=0 is not a number of columns from 1 to 32767"},
      {"columns=abc", "columns=abc is not a number of columns from 1 to 32767"},
      {"columns=32768", "columns=32768 is not a number of columns from 1 to 32767"},
      {"columns=-5", "columns=-5 is not a number of columns from 1 to 32767"},
      {"columns=80x", "columns=80x is not a number of columns from 1 to 32767"},
      {"columns=", "columns= is not a number of columns from 1 to 32767"},
      {"columns=99999999999999999999999", "columns=99999999999999999999999 is not a number of columns from 1 to 32767"},
      {"cpi=0", "cpi=0 is not a number of characters per inch above 0"},
      {"cpi=1e3", "cpi=1e3 is not a number of characters per inch above 0"},
      {"cpi=ten", "cpi=ten is not a number of characters per inch above 0"},
      {"landscape=sideways", "landscape=sideways is not true or false"},
      {"wrap=maybe", "wrap=maybe is not true or false"},
      {"prettyprint=2", "prettyprint=2 is not true or false"},
      {"orientation-requested=8",
       "orientation-requested=8 is not 3 (portrait), 4 (landscape), 5 (reverse landscape), 6 "
       "(reverse portrait) or 7"},
      {"media=B5", "media=B5 is not a paper VARENDIL prints on (A4, A3, A5, Letter, Legal)"},
      {"PageSize=Custom.100x100mm",
       "PageSize=Custom.100x100mm is not a paper VARENDIL prints on (A4, A3, A5, Letter, Legal)"},
      // The first bad one, also after good ones.
      {"columns=100 wrap=1x", "wrap=1x is not true or false"},
  };
  // The options are printed on failure because the rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(read(c.options), c.error) << c.options;
}

TEST(FilterSettings, CpiFillsTheLine) {
  // 527 points (A4 portrait's line) at 10 characters per inch: 73 columns.
  EXPECT_EQ(columns_for_cpi(10, 527), 73);
  // 757 * 12 / 72 is 126.17, rounded down so that the last column still fits.
  EXPECT_EQ(columns_for_cpi(12, 757), 126);
  // 0.07 of a column rounds down to 0, which is raised to the minimum of 1; 0 is kept to mean too
  // many.
  EXPECT_EQ(columns_for_cpi(0.01, 527), 1);
  // About 7.3 million columns, far above the limit of 32767.
  EXPECT_EQ(columns_for_cpi(1e6, 527), 0);
  FilterSettings settings;
  ASSERT_EQ(read_filter_settings(parse_job_options("cpi=12"), settings), "");
  EXPECT_EQ(settle_columns(settings, 757), "");
  EXPECT_EQ(settings.columns, 126);
  // The same object is read again, still holding 126 columns. The given 100 replaces them and sets
  // columns_given, which makes settle_columns() return before it looks at cpi.
  ASSERT_EQ(read_filter_settings(parse_job_options("cpi=12 columns=100"), settings), "");
  EXPECT_EQ(settle_columns(settings, 757), "");
  EXPECT_EQ(settings.columns, 100);
  // A new object is needed here: columns_given is still true in the old one and would hide the
  // error. 757 * 4000 / 72 is about 42055 columns.
  FilterSettings dense;
  ASSERT_EQ(read_filter_settings(parse_job_options("cpi=4000"), dense), "");
  EXPECT_EQ(settle_columns(dense, 757), "cpi=4000 puts more than 32767 columns on a line");
}

TEST(Media, CupsSpellings) {
  // A null paper becomes "none", so that a name without a match can be compared as text.
  auto name = [](const char* media) {
    const Paper* paper = paper_for_media(media);
    return std::string(paper ? paper->name : "none");
  };
  EXPECT_EQ(name("A4"), "A4");
  EXPECT_EQ(name("letter"), "Letter");
  EXPECT_EQ(name("na-letter"), "Letter");
  EXPECT_EQ(name("ISO_A3_297x420mm"), "A3");
  // The value is a comma-separated list in which trays and media types may stand beside the paper.
  EXPECT_EQ(name("iso_a5_148x210mm,tray-2,stationery"), "A5");
  // Null for a list without a paper is what lets read_filter_settings() refuse the job's media.
  EXPECT_EQ(name("tray-2,stationery"), "none");
  EXPECT_EQ(name("A4.Fullbleed"), "none");
  EXPECT_EQ(name(""), "none");
}

// The keyword counts only at the start of a line: the one inside the "*%" comment is passed over.
// The tab before the value and the carriage return after it are not part of the name.
TEST(Media, DefaultPageSizeOfAPpd) {
  EXPECT_EQ(default_page_size("*PPD-Adobe: \"4.3\"\n*DefaultPageSize: Letter\n*PageSize A4: \"\"\n"),
            "Letter");
  EXPECT_EQ(default_page_size("*DefaultPageSize:\tA4\r\n"), "A4");
  EXPECT_EQ(default_page_size("*% *DefaultPageSize: A3\n*OpenUI *PageSize\n"), "");
  EXPECT_EQ(default_page_size(""), "");
}

}  // namespace
}  // namespace varendil
