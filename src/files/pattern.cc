// SPDX-License-Identifier: MIT
#include "files/pattern.h"

namespace varendil {

namespace {

bool is_separator(char c, PathRules rules) {
  return c == '/' || (rules == PathRules::drive_letter && c == '\\');
}

}  // namespace

// Under drive-letter rules a colon ends a drive: the drive is the first two
// characters of the text since the last separator, colon or dot, and the
// directory part starts after the colon (the last colon decides). Either
// way the prefix runs through the directory part's last separator, dots
// and "." or ".." components included.
PatternParts split_pattern(const std::string& pattern, PathRules rules) {
  PatternParts parts;
  size_t directory_start = 0;
  if (rules == PathRules::drive_letter) {
    size_t run_start = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
      char c = pattern[i];
      if (c == ':') {
        parts.drive = pattern.substr(run_start, i + 1 - run_start < 2 ? i + 1 - run_start : 2);
        directory_start = i + 1;
      }
      if (c == ':' || c == '.' || is_separator(c, rules)) run_start = i + 1;
    }
  }
  for (size_t i = pattern.size(); i > directory_start; --i) {
    if (is_separator(pattern[i - 1], rules)) {
      parts.directory = pattern.substr(directory_start, i - directory_start);
      break;
    }
  }
  return parts;
}

}  // namespace varendil
