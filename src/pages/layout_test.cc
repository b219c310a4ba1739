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
    {'P', 1, "869.549988", "869.55", "1086.94", 0},
    {'P', 40, "21.7387505", "21.74", "27.17", 27},
    {'P', 80, "10.8693752", "10.87", "13.59", 55},
    {'P', 100, "8.69550037", "8.70", "10.87", 69},
    {'P', 132, "6.58750010", "6.59", "8.23", 91},
    {'P', 160, "5.43468761", "5.43", "6.79", 111},
    {'L', 2, "624.525024", "624.53", "780.66", 0},
    {'L', 3, "416.350006", "416.35", "520.44", 1},
    {'L', 40, "31.2262497", "31.23", "39.03", 13},
    {'L', 80, "15.6131248", "15.61", "19.52", 27},
    {'L', 100, "12.4905005", "12.49", "15.61", 33},
    {'L', 132, "9.46249962", "9.46", "11.83", 44},
    {'L', 160, "7.80656242", "7.81", "9.76", 54},
    {'L', 1, nullptr, nullptr, nullptr, 0},
    {'P', 32767, nullptr, "0.03", nullptr, 22820},
    {'L', 32767, nullptr, "0.04", nullptr, 11060},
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
// of the exact quotient (it never rounds up across a whole number).
TEST(Layout, EveryWidthIsSound) {
  for (int columns = 1; columns <= 32767; ++columns) {
    for (char orientation : {'P', 'L'}) {
      Layout layout = compute_layout(static_cast<int16_t>(columns), orientation);
      ASSERT_GT(layout.font_size, 0) << columns;
      double spacing = static_cast<double>(layout.font_size) + layout.line_gap;
      ASSERT_GE(layout.lines_per_page, 0);
      ASSERT_LE(layout.lines_per_page * spacing, layout.page_length_pt) << columns;
      ASSERT_GT((layout.lines_per_page + 1) * spacing, layout.page_length_pt) << columns;
    }
  }
}

}  // namespace
}  // namespace varendil
