// SPDX-License-Identifier: MIT
// The document formats the program writes, as the destination's open sees
// them: an existing file is replaced only when it holds one of ours.
#pragma once

#include <string_view>

#include "pdf/signature.h"
#include "postscript/signature.h"

namespace varendil {

/// The first bytes of a document of each format: one line per format.
inline constexpr std::string_view kOurDocumentSignatures[] = {
    kPostScriptSignature,
    kPdfSignature,
};

}  // namespace varendil
