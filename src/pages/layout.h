// SPDX-License-Identifier: MIT
// The page geometry of a run: a sheet (A4 unless another is chosen) in
// portrait or landscape, Courier sized so that the requested number of
// columns fills the usable line width.
#pragma once

#include <cstdint>

#include "pages/paper.h"

namespace varendil {

/// The page geometry of the run, computed once and then only read.
struct Layout {
  Paper paper = kA4;  ///< the sheet, named in the media comments
  bool landscape = false;
  float page_height_cm = 0;  ///< written as PH
  float page_width_cm = 0;   ///< written as PW
  float line_width_pt = 0;   ///< usable line width
  float page_length_pt = 0;  ///< usable page length
  int16_t columns = 0;       ///< the width as requested
  float font_size = 0;       ///< Courier size in points
  float line_gap = 0;        ///< a quarter of font_size, added between lines
  /// From the top margin down to the first line's baseline: font_size,
  /// except on a page of one line that the margins would push off the sheet.
  float baseline_drop = 0;
  int16_t lines_per_page = 0;
  // What a listing changes in every page's lines.
  bool wrap = false;           ///< a line wider than `columns` goes on, on the next lines
  int16_t number_columns = 0;  ///< the line-number field before each line's text, or 0
  int16_t header_lines = 0;    ///< the lines each page gives its header, or 0
};

/// What a listing adds to the plain text, as the options ask for it.
struct Listing {
  bool wrap = false;          ///< --wrap: long lines go on instead of being cut
  bool line_numbers = false;  ///< --line-numbers: each line starts with its number
  bool header = false;        ///< --header: a header at the top of every page
};

/// The columns of the line-number field: six digits and a space.
constexpr int16_t kNumberColumns = 7;

/// The narrowest and the widest width a run accepts.
constexpr int kMinColumns = 1;
constexpr int kMaxColumns = 32767;

/// Computes the layout for `columns` (kMinColumns to kMaxColumns) and the
/// orientation character on `paper`: 'L' or 'l' selects landscape, anything
/// else (zero included) portrait. Every printed character lies on the
/// sheet: where the size, rounded as printed, or the margins would put one
/// off it, the size (and for a page of one line, the baseline) is the
/// largest that fits. With line numbers the font is sized for the number
/// field and the columns together; a header takes its lines from every
/// page (header_lines_for). Cannot fail.
Layout compute_layout(int16_t columns, char orientation, const Paper& paper = kA4,
                      const Listing& listing = {});

}  // namespace varendil
