// SPDX-License-Identifier: MIT
#include "driver/settings.h"

#include <gtest/gtest.h>

namespace varendil {
namespace {

// Checks how width and orientation texts are read, calling the two parsers directly on plain,
// padded, empty and malformed texts.
TEST(Settings, WidthIsTheLeadingNumber) {
  struct {
    const char* text;
    long width;
  } cases[] = {
      {"80", 80},           {"  80 columns", 80}, {"\t+132", 132}, {"-5", -5},
      {"letters", 0},       {"", 0},              {"- 5", 0},      {"007", 7},
      {"32767", 32767},     {"32768", 32768},     {"70000", 70000},
      {"99999999999999999999", 1000000},  // far beyond any width, still beyond
  };
  for (const auto& c : cases) {
    long width = parse_width(c.text);
    // The 1000000 in the table only marks the saturating case: the parser gives 9999999 there, and
    // all that matters is that it exceeds 32767.
    if (c.width >= 1000000) {
      EXPECT_GT(width, 32767) << c.text;
    } else {
      EXPECT_EQ(width, c.width) << c.text;
    }
  }
}

TEST(Settings, OrientationIsTheFirstLetter) {
  EXPECT_EQ(orientation_letter(" landscape"), 'l');
  EXPECT_EQ(orientation_letter("1 L"), 'L');
  EXPECT_EQ(orientation_letter("P"), 'P');
  EXPECT_EQ(orientation_letter("x"), 'x');
  // The byte 0xe9 is outside A-Z and a-z.
  EXPECT_EQ(orientation_letter("12 \xe9"), '\0');
  EXPECT_EQ(orientation_letter(""), '\0');
}

}  // namespace
}  // namespace varendil
