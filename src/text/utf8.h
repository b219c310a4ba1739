// SPDX-License-Identifier: MIT
// One character in UTF-8, written and read. Only the well-formed forms
// count: the shortest one, no surrogate, nothing beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <string>

namespace varendil {

/// Appends the character `c` to `out` in UTF-8, 1 to 4 bytes. A value that
/// is no character (a surrogate, beyond U+10FFFF) is written as U+FFFD.
/// Never fails.
void append_utf8(std::string& out, char32_t c);

/// `text` in UTF-8, each character as append_utf8 writes it.
std::string utf8_of(const std::u32string& text);

/// What the bytes at the start of a text are in UTF-8.
enum class Utf8Form {
  character,   ///< a well-formed character
  cut_short,   ///< the start of a well-formed one, with its later bytes missing
  ill_formed,  ///< none: a stray continuation byte, an overlong form, a
               ///< surrogate, a value beyond U+10FFFF, or no byte at all
};

/// Reads the `size` bytes at `bytes` as UTF-8: for a character, puts its
/// value in `c` and the bytes it takes (1 to 4) in `length`; otherwise
/// leaves both alone and says why not. Never fails.
Utf8Form read_utf8(const unsigned char* bytes, size_t size, char32_t& c, size_t& length);

/// Reads the character at the start of the `size` bytes at `bytes`: returns
/// how many bytes it takes (1 to 4) and puts it in `c`, or returns 0 and
/// leaves `c` alone when they start no well-formed character (also one cut
/// short).
size_t decode_utf8(const unsigned char* bytes, size_t size, char32_t& c);

/// The value of the well-formed character of `length` bytes (1 to 4) at
/// `p`, which read_utf8 has already found: no check. For the loops that
/// have decoded the sequence's shape on their own.
inline char32_t code_point_of(const unsigned char* p, size_t length) {
  switch (length) {
    case 1:
      return p[0];
    case 2:
      return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
      return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
      return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
             char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
  }
}

}  // namespace varendil
