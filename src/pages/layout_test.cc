// SPDX-License-Identifier: MIT
#include "pages/layout.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace varendil {
namespace {

std::string printed(const char* format, double value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  return text;
}

struct WorkedValue {
  char orientation;
  int columns;
  const char* font_size;  // to nine significant digits
  const char* font_printed;
  const char* spacing_printed;
  int lines_per_page;
};

// The worked values of the page geometry, with the widest widths too.
const WorkedValue kWorkedValues[] = {
    // Width 1: the largest size whose glyphs fit the sheet (see below).
    {'P', 1, "783.239990", "783.24", "979.05", 0},
    {'P', 40, "21.7387505", "21.74", "27.17", 27},
    {'P', 80, "10.8693752", "10.87", "13.59", 55},
    {'P', 100, "8.69550037", "8.70", "10.87", 69},
    {'P', 132, "6.58750010", "6.59", "8.23", 91},
    {'P', 160, "5.43468761", "5.43", "6.79", 111},
    {'L', 2, "553.479980", "553.48", "691.85", 0},
    {'L', 3, "416.350006", "416.35", "520.44", 1},
    {'L', 40, "31.2262497", "31.23", "39.03", 13},
    {'L', 80, "15.6131248", "15.61", "19.52", 27},
    {'L', 100, "12.4905005", "12.49", "15.61", 33},
    {'L', 132, "9.46249962", "9.46", "11.83", 44},
    {'L', 160, "7.80656242", "7.81", "9.76", 54},
    {'L', 1, nullptr, nullptr, nullptr, 0},
    {'P', 32767, nullptr, "0.02", "0.02", 32767},
    {'L', 32767, nullptr, "0.04", "0.05", 10540},
};

TEST(Layout, WorkedValues) {
  for (const WorkedValue& w : kWorkedValues) {
    SCOPED_TRACE(std::string(1, w.orientation) + " " + std::to_string(w.columns));
    Layout layout = compute_layout(static_cast<int16_t>(w.columns), w.orientation);
    EXPECT_EQ(layout.landscape, w.orientation == 'L');
    EXPECT_EQ(layout.columns, w.columns);
    double spacing = static_cast<double>(layout.font_size) + layout.line_gap;
    if (w.font_size) {
      EXPECT_EQ(printed("%#.9g", layout.font_size), w.font_size);
    }
    if (w.font_printed) {
      EXPECT_EQ(printed("%.2f", layout.font_size), w.font_printed);
    }
    if (w.spacing_printed) {
      EXPECT_EQ(printed("%.2f", spacing), w.spacing_printed);
    }
    EXPECT_EQ(layout.line_gap, layout.font_size / 4);
    EXPECT_EQ(layout.lines_per_page, w.lines_per_page);
  }
}

TEST(Layout, PageConstantsFollowTheOrientation) {
  Layout portrait = compute_layout(80, 'P');
  EXPECT_EQ(printed("%f", portrait.page_height_cm), "29.700001");
  EXPECT_EQ(printed("%f", portrait.page_width_cm), "21.000000");
  EXPECT_EQ(portrait.line_width_pt, 527.0f);
  EXPECT_EQ(portrait.page_length_pt, 757.0f);
  Layout landscape = compute_layout(80, 'L');
  EXPECT_EQ(printed("%f", landscape.page_height_cm), "21.000000");
  EXPECT_EQ(printed("%f", landscape.page_width_cm), "29.700001");
  EXPECT_EQ(landscape.line_width_pt, 757.0f);
  EXPECT_EQ(landscape.page_length_pt, 527.0f);
}

TEST(Layout, OnlyAnLSelectsLandscape) {
  EXPECT_TRUE(compute_layout(80, 'l').landscape);
  for (char c : {'P', 'p', 'x', '\0', 'M'}) EXPECT_FALSE(compute_layout(80, c).landscape) << c;
}

// Every width gives a positive size, and the line count is the integer part
// of the exact quotient (it never rounds up across a whole number); where
// the size had to be fitted to the sheet, of the quotient by the spacing
// as printed. The first baseline lies a font size below the top margin,
// but on a page of one line that would leave the sheet.
TEST(Layout, EveryWidthIsSound) {
  for (int columns = 1; columns <= 32767; ++columns) {
    for (char orientation : {'P', 'L'}) {
      Layout layout = compute_layout(static_cast<int16_t>(columns), orientation);
      ASSERT_GT(layout.font_size, 0) << columns;
      const double spacing = static_cast<double>(layout.font_size) + layout.line_gap;
      const double printed_spacing = std::stod(printed("%.2f", spacing));
      const double length = layout.page_length_pt;
      ASSERT_GE(layout.lines_per_page, 0);
      const bool by_exact = layout.lines_per_page * spacing <= length &&
                            (layout.lines_per_page + 1) * spacing > length;
      const bool by_printed = layout.lines_per_page * printed_spacing <= length &&
                              (layout.lines_per_page == 32767 ||
                               (layout.lines_per_page + 1) * printed_spacing > length);
      ASSERT_TRUE(by_exact || by_printed) << columns << orientation;
      if (layout.lines_per_page > 1) {
        ASSERT_EQ(layout.baseline_drop, layout.font_size) << columns;
      }
    }
  }
}

// The extreme widths as fitted to the sheet: the size, the spacing and
// the first baseline's drop as printed. Widths 1 and 2 take the largest
// size whose glyphs (from 0.25 of it below the baseline to 0.825 above)
// fit between the sheet's top and bottom, and the baseline that puts them
// there; the widest ones the largest size whose line ends on the sheet.
TEST(Layout, ExtremeWidthsFitTheSheet) {
  struct Fitted {
    char orientation;
    int columns;
    const char* size;
    const char* spacing;
    const char* drop;
  } fitted[] = {
      {'P', 1, "783.24", "979.05", "603.56"},  {'L', 1, "553.48", "691.85", "414.11"},
      {'L', 2, "553.48", "691.85", "414.11"},  {'P', 2, "434.77", "543.47", "434.77"},
      {'P', 32767, "0.02", "0.02", "0.02"},    {'L', 32767, "0.04", "0.05", "0.04"},
      {'P', 80, "10.87", "13.59", "10.87"},
  };
  for (const Fitted& f : fitted) {
    Layout layout = compute_layout(static_cast<int16_t>(f.columns), f.orientation);
    EXPECT_EQ(printed("%.2f", layout.font_size), f.size) << f.orientation << f.columns;
    EXPECT_EQ(printed("%.2f", static_cast<double>(layout.font_size) + layout.line_gap), f.spacing)
        << f.orientation << f.columns;
    EXPECT_EQ(printed("%.2f", layout.baseline_drop), f.drop) << f.orientation << f.columns;
  }
}

}  // namespace
}  // namespace varendil
