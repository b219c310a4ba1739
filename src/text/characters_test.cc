// SPDX-License-Identifier: MIT
#include "text/characters.h"

#include <string>

#include <gtest/gtest.h>

namespace varendil {
namespace {

constexpr CharacterKind P = CharacterKind::printed;
constexpr CharacterKind D = CharacterKind::dropped;
constexpr CharacterKind M = CharacterKind::mark;
constexpr CharacterKind N = CharacterKind::need_more;
constexpr CharacterKind B = CharacterKind::beyond;

struct Case {
  const char* what;
  std::string text;  // the character, and what follows it
  bool more;         // whether text follows what is at hand
  int length;
  CharacterKind kind;
  int byte;
};

const Case kCases[] = {
    // Latin-1 from UTF-8, at both ends of the range.
    {"no-break space", "\xc2\xa0", false, 2, P, 0xA0},
    {"e acute", "\xc3\xa9t\xc3\xa9", false, 2, P, 0xE9},
    {"y diaeresis", "\xc3\xbf", false, 2, P, 0xFF},
    // The Windows-1252 characters, two and three bytes long.
    {"euro", "\xe2\x82\xac", false, 3, P, 0x80},
    {"florin", "\xc6\x92", false, 2, P, 0x83},
    {"OE", "\xc5\x92", false, 2, P, 0x8C},
    {"S caron", "\xc5\xa0", false, 2, P, 0x8A},
    {"Y diaeresis", "\xc5\xb8", false, 2, P, 0x9F},
    {"left double quote", "\xe2\x80\x9c", false, 3, P, 0x93},
    {"right single quote", "\xe2\x80\x99", false, 3, P, 0x92},
    {"em dash", "\xe2\x80\x94", false, 3, P, 0x97},
    {"trade mark", "\xe2\x84\xa2", false, 3, P, 0x99},
    // C1 controls and characters no byte names: beyond Courier.
    {"C1 control U+0080", "\xc2\x80", false, 2, B, '?'},
    {"C1 control U+009F", "\xc2\x9f", false, 2, B, '?'},
    {"L stroke", "\xc5\x82", false, 2, B, '?'},
    {"Greek alpha", "\xce\xb1", false, 2, B, '?'},
    {"CJK", "\xe4\xb8\xad", false, 3, B, '?'},
    {"beyond the BMP", "\xf0\x9f\x98\x80", false, 4, B, '?'},
    {"highest code point", "\xf4\x8f\xbf\xbf", false, 4, B, '?'},
    {"just before box drawing", "\xe2\x93\xbf", false, 3, B, '?'},
    {"just after box drawing", "\xe2\x96\x80", false, 3, B, '?'},
    // Byte-order mark and combining marks.
    {"byte-order mark", "\xef\xbb\xbf", false, 3, D, 0},
    {"first combining mark", "\xcc\x80", false, 2, M, 0x00},
    {"acute accent mark", "\xcc\x81", false, 2, M, 0x01},
    {"last combining mark", "\xcd\xaf", false, 2, M, 0x6F},
    {"just after the marks", "\xcd\xb0", false, 2, B, '?'},
    // Box drawing: beyond Courier, with an ASCII likeness.
    {"light horizontal", "\xe2\x94\x80", false, 3, B, '-'},
    {"double horizontal", "\xe2\x95\x90", false, 3, B, '-'},
    {"heavy double dash", "\xe2\x95\x8d", false, 3, B, '-'},
    {"light vertical", "\xe2\x94\x82", false, 3, B, '|'},
    {"double vertical", "\xe2\x95\x91", false, 3, B, '|'},
    {"heavy quadruple dash vertical", "\xe2\x94\x8b", false, 3, B, '|'},
    {"tee", "\xe2\x94\x9c", false, 3, B, '+'},
    {"corner", "\xe2\x94\x94", false, 3, B, '+'},
    {"last of the block", "\xe2\x95\xbf", false, 3, B, '+'},
    // Ill-formed bytes are single Windows-1252 characters.
    {"Latin-1 e acute before a letter", "\xe9t\xe9", false, 1, P, 0xE9},
    {"Windows-1252 euro", "\x80", false, 1, P, 0x80},
    {"Windows-1252 right quote", "\x92s", true, 1, P, 0x92},
    {"unassigned 129", "\x81", false, 1, P, '?'},
    {"unassigned 141", "\x8d", false, 1, P, '?'},
    {"unassigned 143", "\x8f", false, 1, P, '?'},
    {"unassigned 144", "\x90", false, 1, P, '?'},
    {"unassigned 157", "\x9d", false, 1, P, '?'},
    {"lone continuation byte", "\xa9", false, 1, P, 0xA9},
    {"overlong C0", "\xc0\xaf", false, 1, P, 0xC0},
    {"overlong C1", "\xc1\xbf", false, 1, P, 0xC1},
    {"overlong three bytes", "\xe0\x9f\xbf", false, 1, P, 0xE0},
    {"smallest three bytes", "\xe0\xa0\x80", false, 3, B, '?'},
    {"overlong four bytes", "\xf0\x8f\xbf\xbf", false, 1, P, 0xF0},
    {"first surrogate", "\xed\xa0\x80", false, 1, P, 0xED},
    {"last surrogate", "\xed\xbf\xbf", false, 1, P, 0xED},
    {"just before the surrogates", "\xed\x9f\xbf", false, 3, B, '?'},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", false, 1, P, 0xF4},
    {"F5 leads nothing", "\xf5\x80\x80\x80", false, 1, P, 0xF5},
    {"FF leads nothing", "\xff", false, 1, P, 0xFF},
    {"bad third byte", "\xe2\x82x", true, 1, P, 0xE2},
    {"bad fourth byte", "\xf0\x9f\x98(", true, 1, P, 0xF0},
    {"lead then a new lead", "\xc3\xc3\xa9", false, 1, P, 0xC3},
    // A sequence cut where the text at hand ends.
    {"cut after its lead, more to come", "\xe2", true, 0, N, 0},
    {"cut after two of three, more to come", "\xe2\x82", true, 0, N, 0},
    {"cut after three of four, more to come", "\xf0\x9f\x98", true, 0, N, 0},
    {"cut after its lead at the end", "\xc3", false, 1, P, 0xC3},
    {"cut after two of three at the end", "\xe2\x82", false, 1, P, 0xE2},
    {"cut, but ill-formed already", "\xe0\x80", true, 1, P, 0xE0},
    {"cut surrogate, ill-formed already", "\xed\xa0", true, 1, P, 0xED},
};

TEST(Characters, DecodingRules) {
  for (const Case& c : kCases) {
    const auto* p = reinterpret_cast<const unsigned char*>(c.text.data());
    // The text at hand ends after the case's bytes when more is to come,
    // which is how the cut cases are written; otherwise it is all there.
    const Character got = decode_character(p, p + c.text.size(), c.more);
    EXPECT_EQ(got.length, c.length) << c.what;
    EXPECT_EQ(got.kind, c.kind) << c.what;
    EXPECT_EQ(got.byte, c.byte) << c.what;
  }
}

// Every Latin-1 code point prints as its byte, and every byte from 128
// on that is not part of a sequence prints as itself, but five.
TEST(Characters, EveryLatin1AndWindows1252Code) {
  for (uint32_t code = 0xA0; code <= 0xFF; ++code) EXPECT_EQ(code_point_byte(code), code);
  int unassigned = 0;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const unsigned char byte[1] = {static_cast<unsigned char>(b)};
    const Character c = decode_character(byte, byte + 1, false);
    ASSERT_EQ(c.kind, CharacterKind::printed);
    if (c.byte == '?') ++unassigned;
    else EXPECT_EQ(c.byte, b);
  }
  EXPECT_EQ(unassigned, 5);
  // And the 27 characters of 128 to 159 come back from their code points.
  int named = 0;
  for (uint32_t code = 0x100; code < 0x10000; ++code) {
    const uint8_t b = code_point_byte(code);
    if (b >= 0x80 && b < 0xA0) ++named;
  }
  EXPECT_EQ(named, 27);
}

TEST(Characters, Composition) {
  struct {
    char base;
    int mark;  // U+0300 + mark
    int composed;
  } cases[] = {
      {'e', 0x01, 0xE9}, {'E', 0x01, 0xC9}, {'a', 0x00, 0xE0}, {'n', 0x03, 0xF1},
      {'A', 0x0A, 0xC5}, {'c', 0x27, 0xE7}, {'y', 0x08, 0xFF}, {'Y', 0x08, 0x9F},
      {'S', 0x0C, 0x8A}, {'z', 0x0C, 0x9E}, {'u', 0x08, 0xFC}, {'Y', 0x01, 0xDD},
      // The tone marks normalise to the grave and acute accents.
      {'e', 0x41, 0xE9}, {'a', 0x40, 0xE0},
      // Pairs that make no printable character here, or nothing at all.
      {'x', 0x01, 0}, {'e', 0x0C, 0}, {'y', 0x00, 0}, {'C', 0x0C, 0},
      {' ', 0x01, 0}, {'0', 0x01, 0}, {'e', 0x23, 0}, {'e', 0x6F, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compose(static_cast<uint8_t>(c.base), static_cast<uint8_t>(c.mark)), c.composed)
        << c.base << " U+03" << std::hex << c.mark;
  }
  // A character that is composed already takes no further mark.
  EXPECT_EQ(compose(0xE9, 0x01), 0);
  EXPECT_EQ(compose(0x8A, 0x0C), 0);
}

}  // namespace
}  // namespace varendil
