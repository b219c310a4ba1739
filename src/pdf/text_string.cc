// SPDX-License-Identifier: MIT
#include "pdf/text_string.h"

#include "text/utf8.h"

namespace varendil {

namespace {

// Appends the four hexadecimal digits of the UTF-16 code unit `unit`.
void append_unit(std::string& text, char32_t unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(unit >> shift) & 0xF];
}

}  // namespace

// A literal string keeps a plain name readable in the file; PDFDocEncoding
// agrees with ASCII only on the printable characters, so every other name
// goes as UTF-16, the form every reader takes.
std::string pdf_text_string(std::string_view utf8) {
  bool printable = true;
  for (unsigned char c : utf8) printable = printable && c >= 32 && c < 127;
  std::string text;
  if (printable) {
    text += '(';
    for (char c : utf8) {
      if (c == '(' || c == ')' || c == '\\') text += '\\';
      text += c;
    }
    text += ')';
    return text;
  }
  text = "<FEFF";
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    char32_t c = 0;
    const size_t length = decode_utf8(p, static_cast<size_t>(end - p), c);
    if (length == 0) {
      c = 0xFFFD;
      ++p;
    } else {
      p += length;
    }
    if (c >= 0x10000) {
      append_unit(text, 0xD800 + ((c - 0x10000) >> 10));
      append_unit(text, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      append_unit(text, c);
    }
  }
  text += '>';
  return text;
}

}  // namespace varendil
