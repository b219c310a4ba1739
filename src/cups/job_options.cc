// SPDX-License-Identifier: MIT
#include "cups/job_options.h"

#include <cstddef>

namespace varendil {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void add_option(std::vector<JobOption>& options, std::string name, std::string value) {
  for (JobOption& option : options) {
    if (same_keyword(option.name, name)) {
      option.value = std::move(value);
      return;
    }
  }
  options.push_back({std::move(name), std::move(value)});
}

}  // namespace

bool same_keyword(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One pass over the text: a name up to '=' or a blank, then a value up to
// the next blank outside quotes and braces. Quotes at the top of a value
// are taken away; inside braces (a collection) everything stays as written,
// so that the value can be read again as options.
std::vector<JobOption> parse_job_options(std::string_view text) {
  std::vector<JobOption> options;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && is_blank(text[i])) ++i;
    if (i == n) break;
    const size_t name_start = i;
    while (i < n && text[i] != '=' && !is_blank(text[i])) ++i;
    std::string name(text.substr(name_start, i - name_start));
    if (i == n || is_blank(text[i])) {
      if (name.size() > 2 && same_keyword(std::string_view(name).substr(0, 2), "no")) {
        add_option(options, name.substr(2), "false");
      } else {
        add_option(options, std::move(name), "true");
      }
      continue;
    }
    ++i;  // the '='
    std::string value;
    char quote = 0;
    int depth = 0;
    for (; i < n; ++i) {
      const char c = text[i];
      if (quote == 0 && depth == 0 && is_blank(c)) break;
      if (c == '\\' && i + 1 < n) {
        if (depth > 0) value += c;
        value += text[++i];
      } else if (quote != 0) {
        if (c == quote) {
          quote = 0;
          if (depth == 0) continue;
        }
        value += c;
      } else if (c == '\'' || c == '"') {
        quote = c;
        if (depth > 0) value += c;
      } else {
        if (c == '{') ++depth;
        if (c == '}' && depth > 0) --depth;
        value += c;
      }
    }
    // A text that starts with '=' names nothing.
    if (!name.empty()) add_option(options, std::move(name), std::move(value));
  }
  return options;
}

const std::string* find_job_option(const std::vector<JobOption>& options, std::string_view name) {
  for (const JobOption& option : options) {
    if (same_keyword(option.name, name)) return &option.value;
  }
  return nullptr;
}

}  // namespace varendil
