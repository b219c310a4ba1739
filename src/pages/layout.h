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
  int16_t lines_per_page = 0;
};

/// The narrowest and the widest width a run accepts.
constexpr int kMinColumns = 1;
constexpr int kMaxColumns = 32767;

/// Computes the layout for `columns` (kMinColumns to kMaxColumns) and the
/// orientation character on `paper`: 'L' or 'l' selects landscape, anything
/// else (zero included) portrait. Cannot fail.
Layout compute_layout(int16_t columns, char orientation, const Paper& paper = kA4);

}  // namespace varendil
