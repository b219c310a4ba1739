// SPDX-License-Identifier: MIT
#include "text/characters.h"

#include "text/utf8.h"

namespace varendil {

namespace {

// A byte of 128 to 159 that Windows-1252 leaves unassigned.
constexpr bool unassigned(unsigned char b) { return kUpperBytes[b - 0x80].code_point == 0; }

// Box drawing (U+2500 to U+257F): the horizontal lines print as '-', the
// vertical ones as '|', every corner, tee, cross and the rest as '+'.
constexpr uint16_t kHorizontalLines[] = {0x2500, 0x2501, 0x2504, 0x2505, 0x2508,
                                         0x2509, 0x254C, 0x254D, 0x2550};
constexpr uint16_t kVerticalLines[] = {0x2502, 0x2503, 0x2506, 0x2507, 0x250A,
                                       0x250B, 0x254E, 0x254F, 0x2551};

// The letters of Latin-1 and Windows-1252 that Unicode decomposes into an
// ASCII letter and one combining mark: what NFC composes them from.
struct Decomposition {
  uint16_t composed;
  char base;
  uint16_t mark;
};
constexpr Decomposition kDecompositions[] = {
    // À Á Â Ã Ä Å
    {0x00C0, 'A', 0x0300}, {0x00C1, 'A', 0x0301}, {0x00C2, 'A', 0x0302},
    {0x00C3, 'A', 0x0303}, {0x00C4, 'A', 0x0308}, {0x00C5, 'A', 0x030A},
    // Ç È É Ê Ë
    {0x00C7, 'C', 0x0327}, {0x00C8, 'E', 0x0300}, {0x00C9, 'E', 0x0301},
    {0x00CA, 'E', 0x0302}, {0x00CB, 'E', 0x0308},
    // Ì Í Î Ï Ñ
    {0x00CC, 'I', 0x0300}, {0x00CD, 'I', 0x0301}, {0x00CE, 'I', 0x0302},
    {0x00CF, 'I', 0x0308}, {0x00D1, 'N', 0x0303},
    // Ò Ó Ô Õ Ö
    {0x00D2, 'O', 0x0300}, {0x00D3, 'O', 0x0301}, {0x00D4, 'O', 0x0302},
    {0x00D5, 'O', 0x0303}, {0x00D6, 'O', 0x0308},
    // Ù Ú Û Ü Ý
    {0x00D9, 'U', 0x0300}, {0x00DA, 'U', 0x0301}, {0x00DB, 'U', 0x0302},
    {0x00DC, 'U', 0x0308}, {0x00DD, 'Y', 0x0301},
    // à á â ã ä å
    {0x00E0, 'a', 0x0300}, {0x00E1, 'a', 0x0301}, {0x00E2, 'a', 0x0302},
    {0x00E3, 'a', 0x0303}, {0x00E4, 'a', 0x0308}, {0x00E5, 'a', 0x030A},
    // ç è é ê ë
    {0x00E7, 'c', 0x0327}, {0x00E8, 'e', 0x0300}, {0x00E9, 'e', 0x0301},
    {0x00EA, 'e', 0x0302}, {0x00EB, 'e', 0x0308},
    // ì í î ï ñ
    {0x00EC, 'i', 0x0300}, {0x00ED, 'i', 0x0301}, {0x00EE, 'i', 0x0302},
    {0x00EF, 'i', 0x0308}, {0x00F1, 'n', 0x0303},
    // ò ó ô õ ö
    {0x00F2, 'o', 0x0300}, {0x00F3, 'o', 0x0301}, {0x00F4, 'o', 0x0302},
    {0x00F5, 'o', 0x0303}, {0x00F6, 'o', 0x0308},
    // ù ú û ü ý ÿ
    {0x00F9, 'u', 0x0300}, {0x00FA, 'u', 0x0301}, {0x00FB, 'u', 0x0302},
    {0x00FC, 'u', 0x0308}, {0x00FD, 'y', 0x0301}, {0x00FF, 'y', 0x0308},
    // Š š Ž ž Ÿ
    {0x0160, 'S', 0x030C}, {0x0161, 's', 0x030C}, {0x017D, 'Z', 0x030C},
    {0x017E, 'z', 0x030C}, {0x0178, 'Y', 0x0308},
};

constexpr uint16_t kMarkFirst = 0x0300, kMarkLast = 0x036F;
constexpr uint16_t kByteOrderMark = 0xFEFF;
constexpr uint16_t kBoxFirst = 0x2500, kBoxLast = 0x257F;
// The code points from U+0800 on that print as something other than '?'
// lie in [kHighFirst, kBoxLast]: punctuation, ™ and box drawing.
constexpr uint16_t kHighFirst = 0x2000;

// What each code point below U+0800 and each in [kHighFirst, kBoxLast]
// prints as, built from the lists above.
struct CodeTable {
  uint8_t low[0x800] = {};
  uint8_t high[kBoxLast - kHighFirst + 1] = {};
  constexpr uint8_t& at(uint32_t code) { return code < 0x800 ? low[code] : high[code - kHighFirst]; }
  constexpr CodeTable() {
    for (uint32_t c = 0; c < 0x80; ++c) low[c] = static_cast<uint8_t>(c);
    for (uint32_t c = 0x80; c < 0x800; ++c) low[c] = '?';
    for (uint8_t& b : high) b = '?';
    for (uint32_t i = 0; i < 128; ++i) {
      const uint16_t code = kUpperBytes[i].code_point;
      if (code != 0) at(code) = static_cast<uint8_t>(0x80 + i);
    }
    for (uint32_t c = kMarkFirst; c <= kMarkLast; ++c) low[c] = kMarkCode;
    for (uint32_t c = kBoxFirst; c <= kBoxLast; ++c) at(c) = '+';
    for (uint16_t c : kHorizontalLines) at(c) = '-';
    for (uint16_t c : kVerticalLines) at(c) = '|';
  }
};
constexpr CodeTable kCodes;

// The composition table: the marks that compose with something each get
// a row, which gives for every ASCII base the byte they make, or 0.
constexpr int kComposingMarks = 8;
struct CompositionTable {
  uint8_t row_of_mark[kMarkLast - kMarkFirst + 1] = {};  // 0: composes with nothing
  uint8_t composed[kComposingMarks + 1][128] = {};
  constexpr CompositionTable() {
    int rows = 0;
    for (const Decomposition& d : kDecompositions) {
      uint8_t& row = row_of_mark[d.mark - kMarkFirst];
      if (row == 0) row = static_cast<uint8_t>(++rows);
      const uint32_t code = d.composed;
      composed[row][static_cast<uint8_t>(d.base)] =
          code < 0x100 ? static_cast<uint8_t>(code) : kCodes.low[code];
    }
    // The grave and acute tone marks U+0340 and U+0341 normalise to the
    // grave and acute accents, and compose as they do.
    row_of_mark[0x40] = row_of_mark[0x00];
    row_of_mark[0x41] = row_of_mark[0x01];
  }
};
constexpr CompositionTable kComposition;
static_assert(kComposition.row_of_mark[0x30C - kMarkFirst] == kComposingMarks,
              "one row for each of the eight marks");

// A byte that belongs to no well-formed sequence: one Windows-1252
// character, itself, or '?' for an unassigned code.
constexpr Character lone_byte(unsigned char b) {
  return Character{1, CharacterKind::printed, b < 0xA0 && unassigned(b) ? uint8_t{'?'} : b};
}

}  // namespace

uint8_t code_point_byte(uint32_t code) {
  if (code < 0x800) return kCodes.low[code];
  if (code >= kHighFirst && code <= kBoxLast) return kCodes.high[code - kHighFirst];
  return code == kByteOrderMark ? kDroppedCode : uint8_t{'?'};
}

// '?' stands for every character Courier lacks, and box drawing prints as
// its ASCII likeness only for want of the real lines.
bool is_beyond_courier(uint32_t code) {
  return code_point_byte(code) == '?' || (code >= kBoxFirst && code <= kBoxLast);
}

namespace {

// What a code point that takes `length` bytes is, from what it prints as.
constexpr Character character_of(uint32_t code, uint8_t length, uint8_t byte) {
  if (byte == kDroppedCode) return Character{length, CharacterKind::dropped, 0};
  if (byte == kMarkCode) {
    return Character{length, CharacterKind::mark, static_cast<uint8_t>(code - kMarkFirst)};
  }
  if (byte == '?' || (code >= kBoxFirst && code <= kBoxLast)) {
    return Character{length, CharacterKind::beyond, byte};
  }
  return Character{length, CharacterKind::printed, byte};
}

constexpr std::array<Character, 0x780> two_byte_characters() {
  std::array<Character, 0x780> of = {};
  for (uint32_t c = 0x80; c < 0x800; ++c) of[c - 0x80] = character_of(c, 2, kCodes.low[c]);
  return of;
}

}  // namespace

const std::array<Character, 0x780> kTwoByteCharacters = two_byte_characters();

// A well-formed sequence is one character; a sequence cut where the text
// at hand ends waits for the rest when more text follows; every other
// byte is a character of its own.
Character decode_other_character(const unsigned char* p, const unsigned char* end, bool more) {
  char32_t code = 0;
  size_t length = 0;
  switch (read_utf8(p, static_cast<size_t>(end - p), code, length)) {
    case Utf8Form::character:
      return character_of(code, static_cast<uint8_t>(length), code_point_byte(code));
    case Utf8Form::cut_short:
      if (more) return Character{0, CharacterKind::need_more, 0};
      break;
    case Utf8Form::ill_formed:
      break;
  }
  return lone_byte(p[0]);
}

uint8_t compose(uint8_t base, uint8_t mark) {
  if (base >= 128 || mark > kMarkLast - kMarkFirst) return 0;
  return kComposition.composed[kComposition.row_of_mark[mark]][base];
}

}  // namespace varendil
