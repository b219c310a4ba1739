// SPDX-License-Identifier: MIT
#include "pages/layout.h"

namespace varendil {

namespace {

// The points of each side of the sheet that its two margins take together.
constexpr int kShortSideMargins = 68;
constexpr int kLongSideMargins = 85;

}  // namespace

// The font size is the usable line width shared out among the columns,
// times 1.65: a Courier character advances 0.6 of the font size, so the
// columns fill 99% of the line. All
// arithmetic is in double; the fields keep single precision, so the printed
// values and the line count come out the same on every machine.
Layout compute_layout(int16_t columns, char orientation, const Paper& paper) {
  Layout layout;
  layout.paper = paper;
  layout.landscape = orientation == 'L' || orientation == 'l';
  // The margins take a fixed share of each side, whichever way the text
  // runs: on A4 the short side keeps 527 of its 595 points, the long side
  // 757 of its 842.
  const float short_side = static_cast<float>(paper.width_pt - kShortSideMargins);
  const float long_side = static_cast<float>(paper.height_pt - kLongSideMargins);
  if (layout.landscape) {
    layout.page_height_cm = paper.width_cm;
    layout.page_width_cm = paper.height_cm;
    layout.line_width_pt = long_side;
    layout.page_length_pt = short_side;
  } else {
    layout.page_height_cm = paper.height_cm;
    layout.page_width_cm = paper.width_cm;
    layout.line_width_pt = short_side;
    layout.page_length_pt = long_side;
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
