// SPDX-License-Identifier: MIT
#include "text/utf8.h"

namespace varendil {

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

std::string utf8_of(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// The lead byte tells the length; the range of the second byte is what
// keeps out the overlong forms (after 0xe0, 0xf0), the surrogates (after
// 0xed) and what lies beyond U+10FFFF (after 0xf4). 0xc0, 0xc1 and 0xf5 up
// lead only overlong or too large forms, and start none.
Utf8Form read_utf8(const unsigned char* bytes, size_t size, char32_t& c, size_t& length) {
  if (size == 0) return Utf8Form::ill_formed;
  const unsigned char lead = bytes[0];
  if (lead < 0x80) {
    c = lead;
    length = 1;
    return Utf8Form::character;
  }
  if (lead < 0xc2 || lead > 0xf4) return Utf8Form::ill_formed;
  const size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
  unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  char32_t value = lead & (need == 4 ? 0x07u : need == 3 ? 0x0fu : 0x1fu);
  for (size_t i = 1; i < need; ++i) {
    if (i == size) return Utf8Form::cut_short;
    if (bytes[i] < low || bytes[i] > high) return Utf8Form::ill_formed;
    low = 0x80;
    high = 0xbf;
    value = value << 6 | (bytes[i] & 0x3fu);
  }
  c = value;
  length = need;
  return Utf8Form::character;
}

size_t decode_utf8(const unsigned char* bytes, size_t size, char32_t& c) {
  size_t length = 0;
  return read_utf8(bytes, size, c, length) == Utf8Form::character ? length : 0;
}

}  // namespace varendil
