// SPDX-License-Identifier: MIT
// Windows only: names and texts cross the host's interfaces as UTF-16 and
// live inside the program as UTF-8.
#pragma once

#include <string>

namespace varendil {

/// `text` (UTF-8) as UTF-16 for the wide Windows calls. Bytes that are no
/// UTF-8 become U+FFFD. Never fails.
std::wstring wide_from_utf8(const std::string& text);

/// `length` UTF-16 units at `text` as UTF-8. A lone surrogate becomes
/// U+FFFD. Never fails.
std::string utf8_from_wide(const wchar_t* text, size_t length);

/// The same for a zero-terminated text.
std::string utf8_from_wide(const wchar_t* text);

/// A path (UTF-8) as the wide file calls take it: as it is when it is
/// short, else in its long form (\\?\ and the full path, \\?\UNC\ for a
/// share), which takes paths longer than MAX_PATH. Never fails: a path
/// that cannot be made full stays as it is, and the call then fails with
/// the system's reason.
std::wstring host_path(const std::string& path);

}  // namespace varendil
