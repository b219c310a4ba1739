// SPDX-License-Identifier: MIT
#include "pdf/text_string.h"

#include <gtest/gtest.h>

namespace varendil {
namespace {

TEST(PdfTextString, AsciiLiteralOrUtf16WithItsMark) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"notes.txt", "(notes.txt)"},
      {"src/a (copy).c", "(src/a \\(copy\\).c)"},
      {"C:\\docs\\a.txt", "(C:\\\\docs\\\\a.txt)"},
      {"", "()"},
      {"caf\xc3\xa9", "<FEFF00630061006600E9>"},
      // A character beyond U+FFFF takes a surrogate pair.
      {"\xf0\x9f\x98\x80.txt", "<FEFFD83DDE00002E007400780074>"},
      // A control character and a byte that begins no character.
      {"a\tb", "<FEFF006100090062>"},
      {"x\xe9y", "<FEFF0078FFFD0079>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_text_string(c.name), c.text) << c.name;
  }
}

}  // namespace
}  // namespace varendil
