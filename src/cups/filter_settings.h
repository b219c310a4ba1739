// SPDX-License-Identifier: MIT
// What a print job asks of the conversion: the options that CUPS's own text
// filter reads, taken strictly. Every other option is left to the filters
// after this one (page ranges, number-up, copies, duplex).
#pragma once

#include <string>
#include <vector>

#include "cups/job_options.h"
#include "pages/paper.h"

namespace varendil {

/// The conversion a job asks for; the defaults are those of a job that
/// names nothing.
struct FilterSettings {
  int columns = 80;          ///< columns=N
  double cpi = 0;            ///< cpi=N, characters per inch; 0 when not given
  bool columns_given = false;
  bool landscape = false;    ///< landscape, orientation-requested=4/5
  bool wrap = true;          ///< wrap=true/false
  bool header = false;       ///< prettyprint
  const Paper* paper = nullptr;  ///< media; null: the queue's
};

/// Reads the job's options into `settings`. Returns "" when every option it
/// knows has a good value; else the message for the first bad one, naming
/// it and its value. `settings` is then not to be used.
std::string read_filter_settings(const std::vector<JobOption>& options, FilterSettings& settings);

/// The columns that `cpi` characters per inch put on a line of
/// `line_width_pt` points (at least 1), or 0 when that is more than a line
/// can hold.
int columns_for_cpi(double cpi, double line_width_pt);

/// Sets the columns from the characters per inch on a line of
/// `line_width_pt` points, when the job gave cpi and no columns (columns
/// wins). Returns "", or the message when cpi makes more columns than a
/// line can hold.
std::string settle_columns(FilterSettings& settings, double line_width_pt);

}  // namespace varendil
