// SPDX-License-Identifier: MIT
// What the characters of a text beyond ASCII print as. Courier is
// re-encoded so that each byte 128 to 255 names one Windows-1252 (128 to
// 159) or Latin-1 (160 to 255) glyph; the text is read as UTF-8, and a
// byte that belongs to no well-formed sequence is read as Windows-1252, so
// UTF-8, Latin-1 and Windows-1252 files all print. Every character is one
// column; nothing is ever refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace varendil {

/// A byte of 128 to 255 as the text and the font know it: the character it
/// stands for (0 for the five codes Windows-1252 leaves unassigned) and the
/// name of its glyph, as fonts name glyphs.
struct UpperByte {
  uint16_t code_point;
  const char* glyph;
};

/// Codes 128 to 159 as Windows-1252 has them, 160 to 255 as Latin-1 (each
/// its own code point), with the glyph names of ISOLatin1Encoding: what a
/// lone byte is read as, and what the font is re-encoded to print.
constexpr UpperByte kUpperBytes[128] = {
    {0x20AC, "Euro"}, {0x0000, ".notdef"}, {0x201A, "quotesinglbase"}, {0x0192, "florin"},
    {0x201E, "quotedblbase"}, {0x2026, "ellipsis"}, {0x2020, "dagger"}, {0x2021, "daggerdbl"},
    {0x02C6, "circumflex"}, {0x2030, "perthousand"}, {0x0160, "Scaron"}, {0x2039, "guilsinglleft"},
    {0x0152, "OE"}, {0x0000, ".notdef"}, {0x017D, "Zcaron"}, {0x0000, ".notdef"},
    {0x0000, ".notdef"}, {0x2018, "quoteleft"}, {0x2019, "quoteright"}, {0x201C, "quotedblleft"},
    {0x201D, "quotedblright"}, {0x2022, "bullet"}, {0x2013, "endash"}, {0x2014, "emdash"},
    {0x02DC, "tilde"}, {0x2122, "trademark"}, {0x0161, "scaron"}, {0x203A, "guilsinglright"},
    {0x0153, "oe"}, {0x0000, ".notdef"}, {0x017E, "zcaron"}, {0x0178, "Ydieresis"},
    {0x00A0, "space"}, {0x00A1, "exclamdown"}, {0x00A2, "cent"}, {0x00A3, "sterling"},
    {0x00A4, "currency"}, {0x00A5, "yen"}, {0x00A6, "brokenbar"}, {0x00A7, "section"},
    {0x00A8, "dieresis"}, {0x00A9, "copyright"}, {0x00AA, "ordfeminine"}, {0x00AB, "guillemotleft"},
    {0x00AC, "logicalnot"}, {0x00AD, "hyphen"}, {0x00AE, "registered"}, {0x00AF, "macron"},
    {0x00B0, "degree"}, {0x00B1, "plusminus"}, {0x00B2, "twosuperior"}, {0x00B3, "threesuperior"},
    {0x00B4, "acute"}, {0x00B5, "mu"}, {0x00B6, "paragraph"}, {0x00B7, "periodcentered"},
    {0x00B8, "cedilla"}, {0x00B9, "onesuperior"}, {0x00BA, "ordmasculine"}, {0x00BB, "guillemotright"},
    {0x00BC, "onequarter"}, {0x00BD, "onehalf"}, {0x00BE, "threequarters"}, {0x00BF, "questiondown"},
    {0x00C0, "Agrave"}, {0x00C1, "Aacute"}, {0x00C2, "Acircumflex"}, {0x00C3, "Atilde"},
    {0x00C4, "Adieresis"}, {0x00C5, "Aring"}, {0x00C6, "AE"}, {0x00C7, "Ccedilla"},
    {0x00C8, "Egrave"}, {0x00C9, "Eacute"}, {0x00CA, "Ecircumflex"}, {0x00CB, "Edieresis"},
    {0x00CC, "Igrave"}, {0x00CD, "Iacute"}, {0x00CE, "Icircumflex"}, {0x00CF, "Idieresis"},
    {0x00D0, "Eth"}, {0x00D1, "Ntilde"}, {0x00D2, "Ograve"}, {0x00D3, "Oacute"},
    {0x00D4, "Ocircumflex"}, {0x00D5, "Otilde"}, {0x00D6, "Odieresis"}, {0x00D7, "multiply"},
    {0x00D8, "Oslash"}, {0x00D9, "Ugrave"}, {0x00DA, "Uacute"}, {0x00DB, "Ucircumflex"},
    {0x00DC, "Udieresis"}, {0x00DD, "Yacute"}, {0x00DE, "Thorn"}, {0x00DF, "germandbls"},
    {0x00E0, "agrave"}, {0x00E1, "aacute"}, {0x00E2, "acircumflex"}, {0x00E3, "atilde"},
    {0x00E4, "adieresis"}, {0x00E5, "aring"}, {0x00E6, "ae"}, {0x00E7, "ccedilla"},
    {0x00E8, "egrave"}, {0x00E9, "eacute"}, {0x00EA, "ecircumflex"}, {0x00EB, "edieresis"},
    {0x00EC, "igrave"}, {0x00ED, "iacute"}, {0x00EE, "icircumflex"}, {0x00EF, "idieresis"},
    {0x00F0, "eth"}, {0x00F1, "ntilde"}, {0x00F2, "ograve"}, {0x00F3, "oacute"},
    {0x00F4, "ocircumflex"}, {0x00F5, "otilde"}, {0x00F6, "odieresis"}, {0x00F7, "divide"},
    {0x00F8, "oslash"}, {0x00F9, "ugrave"}, {0x00FA, "uacute"}, {0x00FB, "ucircumflex"},
    {0x00FC, "udieresis"}, {0x00FD, "yacute"}, {0x00FE, "thorn"}, {0x00FF, "ydieresis"},
};

/// What one character of the text does on the line.
enum class CharacterKind : uint8_t {
  printed,    ///< takes one column and prints `Character::byte`
  dropped,    ///< prints nothing and takes no column: a byte-order mark
  mark,       ///< a combining mark: no column; `Character::byte` is its
              ///< number n (U+0300 + n), to compose with the byte before it
  need_more,  ///< the text at hand ends inside a sequence that may yet be
              ///< well formed: call again with more text
  beyond,     ///< a character that Courier lacks: one column, and without
              ///< glyphs from fonts it prints as `Character::byte` ('?', or
              ///< '-', '|', '+' for box drawing)
};

/// One character read from the text.
struct alignas(4) Character {
  uint8_t length;  ///< the bytes it takes from the text: 1 to 4 (0 for need_more)
  CharacterKind kind;
  uint8_t byte;  ///< the byte printed, or the mark's number
};

/// What the two-byte sequences stand for: the character of code point
/// U+0080 + i at index i, up to U+07FF.
extern const std::array<Character, 0x780> kTwoByteCharacters;

/// decode_character for every character but a well-formed two-byte one.
Character decode_other_character(const unsigned char* p, const unsigned char* end, bool more);

/// The byte the code point `code` prints as: 1 to 255, or one of the two
/// codes below. Cannot fail.
uint8_t code_point_byte(uint32_t code);

/// code_point_byte's answer for a code point that prints nothing.
constexpr uint8_t kDroppedCode = 0;
/// code_point_byte's answer for a combining mark (U+0300 to U+036F).
constexpr uint8_t kMarkCode = 1;

/// The character of the well-formed two- or three-byte sequence at `p`,
/// whose first byte is 128 or above and which has 3 bytes readable; length
/// 0 for any other sequence (decode_character reads those). The common
/// characters of a text beyond ASCII, read without a call.
inline Character decode_short_character(const unsigned char* p) {
  if (p[0] >= 0xC2 && p[0] <= 0xDF && (p[1] & 0xC0) == 0x80) {
    return kTwoByteCharacters[((p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu)) - 0x80];
  }
  if (p[0] >= 0xE0 && p[0] <= 0xEF && (p[2] & 0xC0) == 0x80) {
    // The second byte's range keeps out the overlong forms (after 0xE0)
    // and the surrogates (after 0xED).
    const unsigned low = p[0] == 0xE0 ? 0xA0 : 0x80, high = p[0] == 0xED ? 0x9F : 0xBF;
    if (p[1] >= low && p[1] <= high) {
      const uint32_t code = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      const uint8_t byte = code_point_byte(code);
      if (byte == kDroppedCode) return Character{3, CharacterKind::dropped, 0};
      // '?' and box drawing (U+2500 to U+257F) stand for what Courier lacks.
      const bool beyond = byte == '?' || (code >= 0x2500 && code <= 0x257F);
      return Character{3, beyond ? CharacterKind::beyond : CharacterKind::printed, byte};
    }
  }
  return Character{0, CharacterKind::need_more, 0};
}

/// Reads the character at `p`, whose first byte is 128 or above, from the
/// text [p, end) (p < end). `more` tells whether text follows `end`: when
/// it does, a sequence cut at `end` asks for it (need_more); at the end of
/// the input its bytes are characters of their own. Cannot fail. The
/// two-byte sequences (Latin-1, the combining marks) are read right here,
/// in the caller's loop.
inline Character decode_character(const unsigned char* p, const unsigned char* end, bool more) {
  if (p[0] >= 0xC2 && p[0] <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
    return kTwoByteCharacters[((p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu)) - 0x80];
  }
  return decode_other_character(p, end, more);
}


/// The byte a printed `base` and the combining mark U+0300 + `mark`
/// compose into (NFC) when that is one printable character, else 0.
/// Cannot fail.
uint8_t compose(uint8_t base, uint8_t mark);

/// Whether the code point `code` is a character beyond Courier's
/// repertoire, which glyphs from fonts print: what decode_character calls
/// `beyond`. Cannot fail.
bool is_beyond_courier(uint32_t code);

/// Whether `b` may begin a UTF-8 sequence of a combining mark (U+0300 to
/// U+036F are the two-byte sequences that begin with 0xCC or 0xCD).
constexpr bool may_begin_mark(unsigned char b) { return b == 0xCC || b == 0xCD; }

}  // namespace varendil
