// SPDX-License-Identifier: MIT
// The host's wildcard directory search: the ordinary files that match a
// pattern, as bare names, one at a time, in the order the host lists them.
#pragma once

#include <string>

namespace varendil {

/// One search in progress. Not copied; ending it closes the host's search.
struct DirectorySearch {
  /// The host's open search (a DIR* on POSIX, a find HANDLE on Windows);
  /// null before the first name and after the last.
  void* handle = nullptr;
  /// The name part of the pattern, where the host leaves the matching to us.
  std::string match;
  /// The system's error number when the search failed for another reason
  /// than no match (a folder that cannot be read, a name too long, a loop
  /// of links), on Windows the GetLastError code; 0 otherwise.
  int error = 0;

  DirectorySearch() = default;
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;
  ~DirectorySearch();
};

/// Starts a search for `pattern` (a directory prefix, then the name to
/// match with its wildcards) and puts the first matching name in `name`.
/// False when nothing matches or the directory cannot be listed (`error`
/// then says why).
bool find_first(DirectorySearch& search, const std::string& pattern, std::string& name);

/// Puts the next matching name in `name`; false when there are no more,
/// and the host's search is closed then (`error` set if reading it failed).
bool find_next(DirectorySearch& search, std::string& name);

/// True when the bare name `a` comes before `b` in this host's order of
/// names (the order a run reads the files in, whatever the file system
/// keeps). A strict weak order; never fails.
bool name_comes_before(const char* a, const char* b);

}  // namespace varendil
