// SPDX-License-Identifier: MIT
#include "host/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>

namespace varendil {

DirectorySearch::~DirectorySearch() {
  if (handle) closedir(static_cast<DIR*>(handle));
}

// Opens the directory before the pattern's last "/" (the current one when
// there is none) and keeps the name part to match against each entry.
bool find_first(DirectorySearch& search, const std::string& pattern, std::string& name) {
  if (search.handle) closedir(static_cast<DIR*>(search.handle));
  size_t slash = pattern.rfind('/');
  std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  search.match = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  search.handle = opendir(directory.c_str());
  return find_next(search, name);
}

// Reads on to the next entry that fnmatch(3) matches against the name part
// and that is a regular file, also through a symbolic link. A dot file is
// matched only by a name part that begins with a dot, as in the shell.
bool find_next(DirectorySearch& search, std::string& name) {
  DIR* dir = static_cast<DIR*>(search.handle);
  if (!dir) return false;
  const char* match = search.match.c_str();
  while (const struct dirent* entry = readdir(dir)) {
    const char* candidate = entry->d_name;
    if (candidate[0] == '.' && match[0] != '.') continue;
    if (fnmatch(match, candidate, 0) != 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), candidate, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    name = candidate;
    return true;
  }
  closedir(dir);
  search.handle = nullptr;
  return false;
}

// Byte order, as the shell sorts in the C locale.
bool name_comes_before(const char* a, const char* b) { return strcmp(a, b) < 0; }

}  // namespace varendil
