// SPDX-License-Identifier: MIT
// How a PostScript document begins, so that a destination that holds one
// (an earlier run's stream) may be replaced.
#pragma once

#include <string_view>

namespace varendil {

/// The first bytes of every PostScript document.
inline constexpr std::string_view kPostScriptSignature = "%!";

}  // namespace varendil
