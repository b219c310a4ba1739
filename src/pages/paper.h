// SPDX-License-Identifier: MIT
// The sheets a run can print on, and how a name finds one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varendil {

/// A sheet of paper, as the stream's media comments and its page size
/// request name it; its size is the sheet's upright (portrait) size.
struct Paper {
  const char* name;   ///< the media name: "A4", "Letter", ...
  int16_t width_pt;   ///< the short side in whole points
  int16_t height_pt;  ///< the long side in whole points
  float width_cm;     ///< the short side in cm
  float height_cm;    ///< the long side in cm
};

/// The sheets, A4 first: the one a run uses when nothing names another.
inline constexpr Paper kPapers[] = {
    {"A4", 595, 842, 21.0f, 29.7f},
    {"A3", 842, 1191, 29.7f, 42.0f},
    {"A5", 420, 595, 14.8f, 21.0f},
    {"Letter", 612, 792, 21.59f, 27.94f},
    {"Legal", 612, 1008, 21.59f, 35.56f},
};

/// A4, the default sheet.
inline constexpr const Paper& kA4 = kPapers[0];

/// The sheet called `name`, its letters' case aside ("letter", "A4", "a4"),
/// or null when no sheet is called so.
const Paper* find_paper(std::string_view name);

/// The sheets' names for a message: "A4, A3, A5, Letter, Legal".
std::string paper_names();

}  // namespace varendil
