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

/// Reads the character at the start of the `size` bytes at `bytes`: returns
/// how many bytes it takes (1 to 4) and puts it in `c`, or returns 0 and
/// leaves `c` alone when they start no well-formed character (a stray
/// continuation byte, a form cut short or overlong, a surrogate, a value
/// beyond U+10FFFF, or `size` 0).
size_t decode_utf8(const unsigned char* bytes, size_t size, char32_t& c);

}  // namespace varendil
