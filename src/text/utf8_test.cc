// SPDX-License-Identifier: MIT
#include "text/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace varendil {
namespace {

// What decode_utf8 reads at the start of `bytes`: "len:U+XXXX", or "none".
std::string read_one(const std::string& bytes) {
  char32_t c = 0;
  // Zero stands for ill-formed and cut-short bytes alike, so "none" cannot tell the two apart; the
  // last test calls read_utf8 for that.
  size_t n = decode_utf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), c);
  if (n == 0) return "none";
  char text[32];
  // At least four hex digits, padded with zeros, so "(" reads as "1:U+0028"; the longest result,
  // "4:U+10FFFF", fits the buffer easily.
  snprintf(text, sizeof text, "%zu:U+%04X", n, static_cast<unsigned>(c));
  return text;
}

TEST(Utf8, WritesEachLengthAndReadsItBack) {
  // The values sit on both sides of each change of length (0x7f and 0x80, 0x7ff and 0x800, 0xffff
  // and 0x10000) and of the surrogate gap (0xd7ff and 0xe000). For 0x7ff, the top bits 0x1f give
  // 0xc0 | 0x1f = 0xdf and the low six give 0x80 | 0x3f = 0xbf.
  const struct {
    char32_t c;
    std::string bytes;
  } cases[] = {
      {U'A', "A"},
      {0x7f, "\x7f"},
      {0x80, "\xc2\x80"},
      {0xe9, "\xc3\xa9"},
      {0x7ff, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xd7ff, "\xed\x9f\xbf"},
      {0xe000, "\xee\x80\x80"},
      {0xffff, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10ffff, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& one : cases) {
    std::string out;
    append_utf8(out, one.c);
    EXPECT_EQ(out, one.bytes) << static_cast<unsigned>(one.c);
    // No case has the value 0, so a decode that fails and leaves `back` alone cannot pass the
    // comparison below.
    char32_t back = 0;
    EXPECT_EQ(decode_utf8(reinterpret_cast<const unsigned char*>(out.data()), out.size(), back),
              out.size());
    EXPECT_EQ(back, one.c);
  }
  EXPECT_EQ(utf8_of(U"caf\u00e9 \U0001F600"), "caf\xc3\xa9 \xf0\x9f\x98\x80");
}

TEST(Utf8, NoCharacterIsWrittenAsTheReplacement) {
  // Both ends of the surrogate range, the first value past U+10FFFF and the largest a char32_t
  // holds.
  for (char32_t c : {char32_t{0xd800}, char32_t{0xdfff}, char32_t{0x110000}, char32_t{0xffffffff}}) {
    std::string out;
    append_utf8(out, c);
    EXPECT_EQ(out, "\xef\xbf\xbd") << static_cast<unsigned>(c);
  }
}

TEST(Utf8, IllFormedBytesStartNoCharacter) {
  // The bytes reach std::string as C strings, so a case holding a zero byte would end there. A hex
  // escape also runs on through every hex digit after it; "(" is none, so it ends "\xc3".
  const struct {
    const char* what;
    std::string bytes;
    std::string read;
  } cases[] = {
      {"nothing", "", "none"},
      {"a continuation byte", "\x80", "none"},
      {"overlong two bytes", "\xc0\xaf", "none"},
      {"overlong two bytes, 0xc1", "\xc1\xbf", "none"},
      {"overlong three bytes", "\xe0\x9f\xbf", "none"},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", "none"},
      {"a surrogate", "\xed\xa0\x80", "none"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "none"},
      {"lead 0xf5", "\xf5\x80\x80\x80", "none"},
      {"lead 0xff", "\xff", "none"},
      {"cut short", "\xe2\x82", "none"},
      {"a second byte that is no continuation", "\xc3(", "none"},
      {"a third byte that is no continuation", "\xe2\x82(", "none"},
      {"what follows is not read", "\xc3\xa9\xff", "2:U+00E9"},
      {"ASCII", "(x", "1:U+0028"},
  };
  for (const auto& one : cases) EXPECT_EQ(read_one(one.bytes), one.read) << one.what;
}

// A form cut short is told from an ill-formed one only while every byte
// it has may still begin a character: the reader of a text that arrives in
// blocks waits for the rest of the one, not of the other.
TEST(Utf8, FormsCutShortAreToldFromIllFormedOnes) {
  // The second byte is checked against its lead's range before the missing third is noticed: 0xe0
  // needs 0xa0 or more there, so "\xe0\x9f" is ill-formed, while "\xe0" alone is cut short.
  const struct {
    std::string bytes;
    Utf8Form form;
  } cases[] = {
      {"\xc3", Utf8Form::cut_short},
      {"\xe2\x82", Utf8Form::cut_short},
      {"\xf0\x9f\x98", Utf8Form::cut_short},
      {"\xe0", Utf8Form::cut_short},
      {"\xe0\x9f", Utf8Form::ill_formed},  // overlong whatever follows
      {"\xed\xa0", Utf8Form::ill_formed},  // a surrogate
      {"\xf4\x90", Utf8Form::ill_formed},  // beyond U+10FFFF
      {"\xe2(", Utf8Form::ill_formed},
      {"\x80", Utf8Form::ill_formed},
      {"\xc3\xa9", Utf8Form::character},
  };
  for (const auto& one : cases) {
    char32_t c = 0;
    size_t length = 0;
    EXPECT_EQ(read_utf8(reinterpret_cast<const unsigned char*>(one.bytes.data()), one.bytes.size(), c,
                        length),
              one.form)
        << testing::PrintToString(one.bytes);
  }
}

}  // namespace
}  // namespace varendil
