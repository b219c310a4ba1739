// SPDX-License-Identifier: MIT
// Splitting a file pattern into the part that names a directory and the
// part that the directory search matches.
#pragma once

#include <string>

namespace varendil {

/// How a host writes paths.
enum class PathRules {
  /// "/" separates directories; there are no drives.
  posix,
  /// "C:" names a drive; "\" and "/" separate directories.
  drive_letter,
};

/// The rules of the host the program runs on.
#ifdef _WIN32
constexpr PathRules kHostPathRules = PathRules::drive_letter;
#else
constexpr PathRules kHostPathRules = PathRules::posix;
#endif

/// What joins a found name back into a path: drive + directory + name.
struct PatternParts {
  /// The pattern's drive, such as "C:", or empty.
  std::string drive;
  /// The pattern's directory prefix, ending in a separator, or empty.
  std::string directory;
};

/// Splits `pattern` into its drive and directory prefix under `rules`, so
/// that drive + directory + a found name is the found file's path. Cannot
/// fail.
PatternParts split_pattern(const std::string& pattern, PathRules rules = kHostPathRules);

}  // namespace varendil
