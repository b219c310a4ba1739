// SPDX-License-Identifier: MIT
// The paper of a print job as CUPS spells it: the media option and the PPD's
// page sizes.
#pragma once

#include <string_view>

#include "pages/paper.h"

namespace varendil {

/// The sheet that a CUPS media value names, or null when it names none we
/// print on. The value may
/// be a list of media keywords separated by commas (size, source, type:
/// "iso_a4_210x297mm,tray-1"): the first that is a paper size we print on
/// counts. Sizes are read as PPD names (A4, Letter), PWG self-describing
/// names (iso_a4_210x297mm, na_letter_8.5x11in) and IPP's older keywords
/// (iso-a4, na-letter), all without case.
const Paper* paper_for_media(std::string_view media);

/// The page size that a PPD file's text makes the queue's default
/// (`*DefaultPageSize: A4`), as written there; "" when it names none.
std::string_view default_page_size(std::string_view ppd);

}  // namespace varendil
