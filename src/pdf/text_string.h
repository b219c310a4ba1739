// SPDX-License-Identifier: MIT
// Text strings of a PDF document (outline titles, document information):
// printable ASCII as a literal string, anything else as UTF-16BE with its
// byte order mark.
#pragma once

#include <string>
#include <string_view>

namespace varendil {

/// `utf8` as a PDF text string, delimiters included: "(name)" with "(",
/// ")" and "\" escaped when every byte is printable ASCII, otherwise
/// "<FEFF...>" in UTF-16BE (surrogate pairs beyond U+FFFF; a byte that
/// begins no well-formed character stands as U+FFFD). Cannot fail.
std::string pdf_text_string(std::string_view utf8);

}  // namespace varendil
