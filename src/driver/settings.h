// SPDX-License-Identifier: MIT
// The settings of a run: its four parameters and what the options set, and
// how the width and orientation texts are read.
#pragma once

#include <csignal>
#include <string>

#include "pages/layout.h"
#include "pages/paper.h"

namespace varendil {

/// What the command line asks the program for.
enum class Request {
  /// Convert the files (the parameters say which, and where to).
  convert,
  /// Print the usage text.
  show_usage,
  /// Print the program's name and version.
  show_version,
};

/// The document a run writes, as the command line chose it.
enum class OutputFormat {
  /// PDF when the destination's name ends in ".pdf" (any case), else
  /// PostScript.
  by_destination,
  postscript,
  pdf,
};

/// The run's settings: the four parameters as text, each from the command
/// line or a prompt, and what the options set. Filled by read_command_line
/// (driver/options.h) or by any caller of run_conversion.
struct Settings {
  Request request = Request::convert;
  /// How many of the four parameters, in their order, are filled in; the
  /// run asks for the others. More than four ends the run.
  int parameters_given = 0;
  std::string pattern;
  std::string destination;
  std::string width;
  std::string orientation;
  /// The sheet --paper names; null: the host's paper (else A4).
  const Paper* paper = nullptr;
  /// --wrap, --header, --line-numbers.
  Listing listing;
  /// The name page headers show for every file instead of its path (a
  /// print job's title); empty: the path.
  std::string shown_name;
  /// A landscape page is written upright on the wide sheet, not turned onto
  /// the paper: a print server's later filter (CUPS's pstops) turns it.
  bool turned_downstream = false;
  /// Once set (by a signal handler), the document ends with the page being
  /// written and no later file is converted; null: never.
  const volatile std::sig_atomic_t* stop = nullptr;
  /// --format; by the destination's name when not given.
  OutputFormat format = OutputFormat::by_destination;
};

/// Whether the run writes PDF: --format=pdf, or no --format and a
/// destination whose name ends in ".pdf" in any case.
bool writes_pdf(const Settings& settings);

/// The leading decimal number of `text`: spaces and tabs skipped, an
/// optional sign, the digits up to the first non-digit; 0 without digits.
/// A magnitude beyond any width saturates, so that it is still refused.
long parse_width(const std::string& text);

/// The first ASCII letter of `text`, or 0 when it holds none.
char orientation_letter(const std::string& text);

}  // namespace varendil
