// SPDX-License-Identifier: MIT
#include "pages/layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pages/page_header.h"

namespace varendil {

namespace {

// The points of each side of the sheet that its two margins take together.
constexpr int kShortSideMargins = 68;
constexpr int kLongSideMargins = 85;

// How far Courier's glyphs reach from their origin, as a share of the size:
// every glyph that the stream's encoding names, in the Courier of printers
// and in its free twin alike (Ghostscript's Nimbus Mono). A character
// advances 0.6 of the size.
constexpr double kGlyphLeft = 0.031;
constexpr double kGlyphRight = 0.618;
constexpr double kGlyphAbove = 0.825;
constexpr double kGlyphBelow = 0.250;
constexpr double kAdvance = 0.6;

// The margins that the page set-up places the text by: 1.5 cm from the
// left and from the top.
constexpr double kMarginPt = 1.5 / 2.54 * 72;

double points(double cm) { return cm / 2.54 * 72; }

// A value as the stream prints it, to two decimals: the page is drawn from
// these, not from the exact ones.
double printed(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.2f", value);
  return strtod(text, nullptr);
}

// The sheet that the stream asks for (its sides in whole points) in the
// text's own coordinates (x along the line, y up the page), as the page
// set-up turns it: [0, width] x [bottom, height].
struct Sheet {
  double width;
  double bottom;
  double height;
};

Sheet sheet_of(const Layout& layout, double short_side_pt, double long_side_pt) {
  if (layout.landscape) {
    // Turned about the point PH cm along the sheet's short side.
    const double turn = points(layout.page_height_cm);
    return Sheet{long_side_pt, turn - short_side_pt, turn};
  }
  return Sheet{short_side_pt, 0, long_side_pt};
}

// Whether every character of every line lies on the sheet: a full line of
// the widest glyphs, the first line's tops and the last line's descents.
bool fits(const Layout& layout, const Sheet& sheet) {
  const double size = printed(layout.font_size);
  const double spacing = printed(static_cast<double>(layout.font_size) + layout.line_gap);
  const double drop = printed(layout.baseline_drop);
  const double lines = layout.lines_per_page > 0 ? layout.lines_per_page : 1;
  const int columns = layout.columns + layout.number_columns;  // as printed
  const double right = kMarginPt + (columns - 1) * kAdvance * size + kGlyphRight * size;
  const double first = points(layout.page_height_cm) - kMarginPt - drop;
  const double last = first - (lines - 1) * spacing;
  return kMarginPt - kGlyphLeft * size >= 0 && right <= sheet.width &&
         first + kGlyphAbove * size <= sheet.height && last - kGlyphBelow * size >= sheet.bottom;
}

// The layout at the size of `hundredths` of a point, with as many lines as
// the printed spacing lets into the page length.
void set_size(Layout& layout, long hundredths) {
  const float size = static_cast<float>(static_cast<double>(hundredths) / 100);
  layout.font_size = size;
  layout.line_gap = size * 0.25f;
  layout.baseline_drop = size;
  const double spacing = printed(static_cast<double>(layout.font_size) + layout.line_gap);
  layout.lines_per_page = static_cast<int16_t>(
      std::fmin(32767.0, std::floor(static_cast<double>(layout.page_length_pt) / spacing)));
}

// A page of one line may leave the margins to the glyphs: the baseline
// goes as low as the top margin puts it, or higher as far as the line's
// descents stay on the sheet, and as low as its tops need. False when no
// baseline keeps the line on the sheet.
bool place_single_line(Layout& layout, const Sheet& sheet) {
  if (layout.lines_per_page > 1) return false;
  const double size = printed(layout.font_size);
  const double top = points(layout.page_height_cm) - kMarginPt;
  const double max_drop = std::floor((top - sheet.bottom - kGlyphBelow * size) * 100) / 100;
  const double min_drop = std::ceil((top - sheet.height + kGlyphAbove * size) * 100) / 100;
  double drop = std::fmax(min_drop, std::fmin(static_cast<double>(layout.font_size), max_drop));
  layout.baseline_drop = static_cast<float>(drop);
  return fits(layout, sheet);
}

// Where the size as printed, or the margins, would put a character off the
// sheet (the widest widths, where rounding the size to two decimals makes
// the line longer than the sheet, and widths 1 and 2, whose glyphs are
// larger than the page), the largest size that keeps every character on
// it, in steps of a hundredth of a point, and for a page of one line the
// baseline that does. Every layout that fits as it is stays as it is.
void fit_on_sheet(Layout& layout, const Sheet& sheet) {
  if (fits(layout, sheet)) return;
  // No larger than what the line and the sheet's height allow: a start
  // near the answer.
  const int columns = layout.columns + layout.number_columns;  // as printed
  const double across = (sheet.width - kMarginPt) / ((columns - 1) * kAdvance + kGlyphRight);
  const double down = (sheet.height - sheet.bottom) / (kGlyphAbove + kGlyphBelow);
  long hundredths = std::lround(std::floor(
      std::fmin(printed(layout.font_size), std::fmin(across, down)) * 100));
  for (; hundredths > 1; --hundredths) {
    set_size(layout, hundredths);
    if (fits(layout, sheet) || place_single_line(layout, sheet)) return;
  }
  set_size(layout, 1);
}

}  // namespace

// The font size is the usable line width shared out among the columns,
// times 1.65: a Courier character advances 0.6 of the font size, so the
// columns fill 99% of the line. All
// arithmetic is in double; the fields keep single precision, so the printed
// values and the line count come out the same on every machine.
Layout compute_layout(int16_t columns, char orientation, const Paper& paper,
                      const Listing& listing) {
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
  layout.wrap = listing.wrap;
  layout.number_columns = listing.line_numbers ? kNumberColumns : 0;
  const double printed_columns = static_cast<double>(columns) + layout.number_columns;
  double size = static_cast<double>(layout.line_width_pt) / printed_columns * 1.65;
  layout.font_size = static_cast<float>(size);
  layout.line_gap = static_cast<float>(size * 0.25);
  layout.baseline_drop = layout.font_size;
  double spacing = static_cast<double>(layout.font_size) + static_cast<double>(layout.line_gap);
  layout.lines_per_page = static_cast<int16_t>(static_cast<double>(layout.page_length_pt) / spacing);
  fit_on_sheet(layout, sheet_of(layout, paper.width_pt, paper.height_pt));
  if (listing.header) layout.header_lines = static_cast<int16_t>(header_lines_for(layout.lines_per_page));
  return layout;
}

}  // namespace varendil
