// SPDX-License-Identifier: MIT
#include "pages/page_header.h"

#include "text/characters.h"

namespace varendil {

namespace {

// The name as it prints: every character one byte of the font's code, as
// the text's characters are; a control character shows as '?', so that the
// header stays one line whatever the name holds.
std::string printed_name(const std::string& name) {
  std::string bytes;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const unsigned char* end = p + name.size();
  while (p < end) {
    if (*p < 0x80) {
      bytes += *p < 32 || *p == 127 ? '?' : static_cast<char>(*p);
      ++p;
      continue;
    }
    const Character ch = decode_character(p, end, false);
    p += ch.length;
    if (ch.kind == CharacterKind::printed || ch.kind == CharacterKind::beyond) {
      bytes += static_cast<char>(ch.byte);
    } else if (ch.kind == CharacterKind::mark && !bytes.empty()) {
      if (const uint8_t composed = compose(static_cast<uint8_t>(bytes.back()), ch.byte)) {
        bytes.back() = static_cast<char>(composed);
      }
    }
  }
  return bytes;
}

}  // namespace

int header_lines_for(int lines_per_page) {
  if (lines_per_page >= 3) return 2;
  return lines_per_page == 2 ? 1 : 0;
}

std::string header_line(const PageHeader& header, int64_t page, int columns) {
  const size_t width = columns > 0 ? static_cast<size_t>(columns) : 0;
  const std::string number = "Page " + std::to_string(page) + " of " + std::to_string(header.pages);
  std::string name = printed_name(header.name);
  std::string right = header.time.empty() ? number : header.time + "  " + number;
  // The name and the right part, two spaces between them at the least.
  if (name.size() + 2 + right.size() > width) {
    const size_t room = width > right.size() + 2 ? width - right.size() - 2 : 0;
    if (room >= 8) {
      name = "..." + name.substr(name.size() - (room - 3));
    } else {
      name.clear();
      if (right.size() > width) right = number;
    }
  }
  if (name.empty()) {
    if (right.size() > width) return right.substr(0, width);
    return std::string(width - right.size(), ' ') + right;
  }
  return name + std::string(width - name.size() - right.size(), ' ') + right;
}

}  // namespace varendil
