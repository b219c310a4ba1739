// SPDX-License-Identifier: MIT
#include "pages/paper.h"

namespace varendil {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Names are compared in ASCII, without regard to case: libpaper and the
// printer dialogues write "a4" and "letter", the PPD names "A4" and "Letter".
const Paper* find_paper(std::string_view name) {
  for (const Paper& paper : kPapers) {
    const std::string_view known = paper.name;
    if (known.size() != name.size()) continue;
    size_t i = 0;
    while (i < name.size() && lower(name[i]) == lower(known[i])) ++i;
    if (i == name.size()) return &paper;
  }
  return nullptr;
}

std::string paper_names() {
  std::string names;
  for (const Paper& paper : kPapers) {
    if (!names.empty()) names += ", ";
    names += paper.name;
  }
  return names;
}

}  // namespace varendil
