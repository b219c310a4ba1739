// SPDX-License-Identifier: MIT
#include "host/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace varendil {

DirectorySearch::~DirectorySearch() {
  if (handle) closedir(static_cast<DIR*>(handle));
}

namespace {

// Whether the system's reason for a search that found nothing means only
// that: no such folder or name.
bool means_no_match(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

// Opens the directory before the pattern's last "/" (the current one when
// there is none) and keeps the name part to match against each entry. A
// search that finds nothing for a name without wildcards looks the name
// up, for the reason it is not there to be found: too long, a loop of
// links, a folder that cannot be searched.
bool find_first(DirectorySearch& search, const std::string& pattern, std::string& name) {
  if (search.handle) closedir(static_cast<DIR*>(search.handle));
  search.error = 0;
  size_t slash = pattern.rfind('/');
  std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  search.match = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  search.handle = opendir(directory.c_str());
  if (!search.handle) {
    if (!means_no_match(errno)) search.error = errno;
    return false;
  }
  if (find_next(search, name)) return true;
  struct stat st;
  if (search.error == 0 && search.match.find_first_of("*?[") == std::string::npos &&
      stat(pattern.c_str(), &st) != 0 && !means_no_match(errno)) {
    search.error = errno;
  }
  return false;
}

// Reads on to the next entry that fnmatch(3) matches against the name part
// and that is a regular file, also through a symbolic link. A dot file is
// matched only by a name part that begins with a dot, as in the shell. A
// backslash is a character of a name like any other, not an escape.
bool find_next(DirectorySearch& search, std::string& name) {
  DIR* dir = static_cast<DIR*>(search.handle);
  if (!dir) return false;
  const char* match = search.match.c_str();
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (!entry) {
      search.error = errno;
      break;
    }
    const char* candidate = entry->d_name;
    if (candidate[0] == '.' && match[0] != '.') continue;
    if (fnmatch(match, candidate, FNM_NOESCAPE) != 0) continue;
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
