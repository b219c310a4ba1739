// The host's wildcard directory search: the ordinary files that match a
// pattern, as bare names, one at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varendil {

/// One search in progress: the matching names, packed, and the next one to
/// deliver.
struct DirectorySearch {
  /// The names back to back, each ending in a zero.
  std::string text;
  /// Where each name begins in `text`, in the order they are delivered.
  std::vector<size_t> starts;
  size_t next = 0;
};

/// Starts a search for `pattern` (a directory prefix, then the name to
/// match with its wildcards) and puts the first matching name in `name`.
/// False when nothing matches or the directory cannot be listed.
bool find_first(DirectorySearch& search, const std::string& pattern, std::string& name);

/// Puts the next matching name in `name`; false when there are no more.
bool find_next(DirectorySearch& search, std::string& name);

}  // namespace varendil
