// SPDX-License-Identifier: MIT
#include "cups/media.h"

#include <cstddef>

#include "cups/job_options.h"

namespace varendil {

namespace {

struct MediaName {
  std::string_view spelling;
  std::string_view paper;
};

// IPP's spellings of the sheets; the PPD's are the sheets' own names.
constexpr MediaName kMediaNames[] = {
    {"iso_a4_210x297mm", "A4"},       {"iso-a4", "A4"},
    {"iso_a3_297x420mm", "A3"},       {"iso-a3", "A3"},
    {"iso_a5_148x210mm", "A5"},       {"iso-a5", "A5"},
    {"na_letter_8.5x11in", "Letter"}, {"na-letter", "Letter"},
    {"na_legal_8.5x14in", "Legal"},   {"na-legal", "Legal"},
};

const Paper* paper_for_keyword(std::string_view keyword) {
  for (const MediaName& name : kMediaNames) {
    if (same_keyword(name.spelling, keyword)) return find_paper(name.paper);
  }
  return find_paper(keyword);
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

const Paper* paper_for_media(std::string_view media) {
  while (!media.empty()) {
    const size_t comma = media.find(',');
    if (const Paper* paper = paper_for_keyword(media.substr(0, comma))) return paper;
    if (comma == std::string_view::npos) break;
    media.remove_prefix(comma + 1);
  }
  return nullptr;
}

// A PPD's main keywords start a line with '*'; the default page size is
// "*DefaultPageSize: Name", the name up to the line's end or a blank.
std::string_view default_page_size(std::string_view ppd) {
  constexpr std::string_view kKeyword = "*DefaultPageSize:";
  size_t at = 0;
  while ((at = ppd.find(kKeyword, at)) != std::string_view::npos) {
    if (at == 0 || ppd[at - 1] == '\n' || ppd[at - 1] == '\r') {
      size_t begin = at + kKeyword.size();
      while (begin < ppd.size() && is_space(ppd[begin])) ++begin;
      size_t end = begin;
      while (end < ppd.size() && !is_space(ppd[end]) && ppd[end] != '\n' && ppd[end] != '\r') ++end;
      return ppd.substr(begin, end - begin);
    }
    at += kKeyword.size();
  }
  return {};
}

}  // namespace varendil
