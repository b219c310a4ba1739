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

/// The byte the code point `code` prints as: 1 to 255, or one of the two
/// codes below. Cannot fail.
uint8_t code_point_byte(uint32_t code);

/// code_point_byte's answer for a code point that prints nothing.
constexpr uint8_t kDroppedCode = 0;
/// code_point_byte's answer for a combining mark (U+0300 to U+036F).
constexpr uint8_t kMarkCode = 1;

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
