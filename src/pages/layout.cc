// SPDX-License-Identifier: MIT
#include "pages/layout.h"

namespace varendil {

// The font size is the usable line width shared out among the columns,
// times 1.65: a Courier character advances 0.6 of the font size, so the
// columns fill 99% of the line. All
// arithmetic is in double; the fields keep single precision, so the printed
// values and the line count come out the same on every machine.
Layout compute_layout(int16_t columns, char orientation) {
  Layout layout;
  layout.landscape = orientation == 'L' || orientation == 'l';
  if (layout.landscape) {
    layout.page_height_cm = 21.0f;
    layout.page_width_cm = 29.7f;
    layout.line_width_pt = 757.0f;
    layout.page_length_pt = 527.0f;
  } else {
    layout.page_height_cm = 29.7f;
    layout.page_width_cm = 21.0f;
    layout.line_width_pt = 527.0f;
    layout.page_length_pt = 757.0f;
  }
  layout.columns = columns;
  double size = static_cast<double>(layout.line_width_pt) / static_cast<double>(columns) * 1.65;
  layout.font_size = static_cast<float>(size);
  layout.line_gap = static_cast<float>(size * 0.25);
  double spacing = static_cast<double>(layout.font_size) + static_cast<double>(layout.line_gap);
  layout.lines_per_page = static_cast<int16_t>(static_cast<double>(layout.page_length_pt) / spacing);
  return layout;
}

}  // namespace varendil
