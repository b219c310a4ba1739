// SPDX-License-Identifier: MIT
// The four parameters of a run, and how the width and orientation texts are
// read.
#pragma once

#include <string>

namespace varendil {

/// The run's parameters as text, each from the command line or a prompt.
struct Settings {
  std::string pattern;
  std::string destination;
  std::string width;
  std::string orientation;
};

/// The leading decimal number of `text`: spaces and tabs skipped, an
/// optional sign, the digits up to the first non-digit; 0 without digits.
/// A magnitude beyond any width saturates, so that it is still refused.
long parse_width(const std::string& text);

/// The first ASCII letter of `text`, or 0 when it holds none.
char orientation_letter(const std::string& text);

}  // namespace varendil
