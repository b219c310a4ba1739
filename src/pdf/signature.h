// SPDX-License-Identifier: MIT
// How a PDF document begins, by which an existing destination is known as
// one of ours.
#pragma once

#include <string_view>

namespace varendil {

/// The first bytes of every PDF document.
inline constexpr std::string_view kPdfSignature = "%PDF-";

}  // namespace varendil
