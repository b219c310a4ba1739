// SPDX-License-Identifier: MIT
#include "driver/settings.h"

namespace varendil {

// Turns the texts of settings into values without reporting errors: a text with no leading number,
// or with no letter, gives 0 for the caller to judge.
long parse_width(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits are passed over once the value has seven, so it cannot overflow: twenty nines stop at
    // 9999999.
    if (value < 1000000) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

char orientation_letter(const std::string& text) {
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return c;
  }
  return 0;
}

// "-", a device or a pipe takes the format --format names.
bool writes_pdf(const Settings& settings) {
  if (settings.format != OutputFormat::by_destination) return settings.format == OutputFormat::pdf;
  const std::string& name = settings.destination;
  static constexpr char kSuffix[] = ".pdf";
  // Keeps the index below from wrapping around zero.
  if (name.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = name[name.size() - 4 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

}  // namespace varendil
