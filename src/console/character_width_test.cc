// SPDX-License-Identifier: MIT
#include "console/character_width.h"

#include <gtest/gtest.h>

namespace varendil {
namespace {

// Runs takes_one_column over a table of sample code points, some accepted and some refused, and
// compares each answer with the expected one.
TEST(CharacterWidth, OneColumnOrNot) {
  const struct {
    // A char32_t can also hold 0x110000, one past the last code point, which must give false.
    char32_t c;
    bool one;
    const char* what;
  } cases[] = {
      {U'a', true, "ASCII"},          {U'~', true, "ASCII"},
      {0x1f, false, "a control"},      {0x7f, false, "DEL"},
      {0x85, false, "a C1 control"},   {0xa0, true, "no-break space"},
      {0xe9, true, "e acute"},         {0xdf, true, "sharp s"},
      {0x416, true, "Cyrillic"},       {0x20ac, true, "euro sign"},
      {0x2500, true, "box drawing"},   {0x301, false, "a combining accent"},
      {0x200b, false, "zero width space"}, {0xfeff, false, "byte-order mark"},
      {0x65e5, false, "a wide ideograph"}, {0xff21, false, "a full-width letter"},
      {0x1f600, false, "an emoji"},    {0x1160, false, "a conjoining Hangul vowel"},
      {0xe000, false, "private use"},  {0x378, false, "unassigned"},
      {0x10ffff, false, "the last code point"}, {0x110000, false, "beyond Unicode"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row by its
  // `what`.
  for (const auto& c : cases) EXPECT_EQ(takes_one_column(c.c), c.one) << c.what;
}

}  // namespace
}  // namespace varendil
