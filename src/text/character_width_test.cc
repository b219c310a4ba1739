// SPDX-License-Identifier: MIT
#include "text/character_width.h"

#include <gtest/gtest.h>

namespace varendil {
namespace {

// False covers several different reasons: no column (the accent, the joining vowel), two columns
// (the ideograph, the emoji), or not printable at all (controls, private use, unassigned). The
// no-break space counts as true although it shows nothing, and 0x110000 checks that a value past
// the last code point gets an answer too.
TEST(CharacterWidth, OneColumnOrNot) {
  const struct {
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
  // EXPECT lets the loop go on after a mismatch, and the text names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(takes_one_column(c.c), c.one) << c.what;
}

// On a printed line: wide characters take two columns, marks and format
// characters none, the rest one; the marks are told apart from the format
// characters, which print nothing at all.
TEST(CharacterWidth, ColumnsOnAPrintedLine) {
  // Columns and mark are separate because zero columns does not imply a mark: U+0301 and U+200D
  // both take none, but only the first is drawn over the character before it. The variation
  // selector U+FE0F falls on the same side as the joiner.
  const struct {
    char32_t c;
    int columns;
    bool mark;
    const char* what;
  } cases[] = {
      {U'a', 1, false, "ASCII"},
      {0x3b1, 1, false, "Greek"},
      {0x2500, 1, false, "box drawing"},
      {0x2192, 1, false, "an arrow"},
      {0x65e5, 2, false, "a wide ideograph"},
      {0x3042, 2, false, "hiragana"},
      {0xac00, 2, false, "a Hangul syllable"},
      {0xff21, 2, false, "a full-width letter"},
      {0x1f600, 2, false, "an emoji"},
      {0x301, 0, true, "a combining accent"},
      {0x20d7, 0, true, "a combining arrow above"},
      {0x5b4, 0, true, "a Hebrew point"},
      {0xfe0f, 0, false, "a variation selector"},
      {0x1160, 0, true, "a conjoining Hangul vowel"},
      {0x200b, 0, false, "zero width space"},
      {0x200d, 0, false, "zero width joiner"},
      {0xfeff, 0, false, "byte-order mark"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column_width(c.c), c.columns) << c.what;
    EXPECT_EQ(is_mark(c.c), c.mark) << c.what;
  }
}

}  // namespace
}  // namespace varendil
