// SPDX-License-Identifier: MIT
// The paper the host is set up for, for a run that names none.
#pragma once

#include <string>

namespace varendil {

/// The name of the host's paper as the host spells it ("a4", "letter",
/// "Legal", ...), or empty when the host names none. POSIX asks libpaper
/// (PAPERSIZE, then the file PAPERCONF names, then /etc/papersize);
/// Windows the user's locale (LOCALE_IPAPERSIZE). Cannot fail.
std::string host_paper_name();

}  // namespace varendil
