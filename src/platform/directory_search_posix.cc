#include "platform/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace varendil {

// Lists the directory before the pattern's last "/" (the current one when
// there is none) and keeps the names that fnmatch(3) matches against the
// last component and that are regular files, also through a symbolic link.
// A dot file is matched only by a name part that begins with a dot, as in
// the shell. The names come out sorted by byte value, so that a run is the
// same whatever order the file system keeps.
bool find_first(DirectorySearch& search, const std::string& pattern, std::string& name) {
  search.text.clear();
  search.starts.clear();
  search.next = 0;
  size_t slash = pattern.rfind('/');
  std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  std::string match = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  DIR* dir = opendir(directory.c_str());
  if (!dir) return false;
  int dir_fd = dirfd(dir);
  while (const struct dirent* entry = readdir(dir)) {
    const char* candidate = entry->d_name;
    if (candidate[0] == '.' && match[0] != '.') continue;
    if (fnmatch(match.c_str(), candidate, 0) != 0) continue;
    struct stat st;
    if (fstatat(dir_fd, candidate, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    search.starts.push_back(search.text.size());
    search.text.append(candidate, strlen(candidate) + 1);
  }
  closedir(dir);
  // Packed names keep the memory of a large directory close to what its
  // names take.
  search.text.shrink_to_fit();
  search.starts.shrink_to_fit();
  const char* text = search.text.c_str();
  std::sort(search.starts.begin(), search.starts.end(),
            [text](size_t a, size_t b) { return strcmp(text + a, text + b) < 0; });
  return find_next(search, name);
}

bool find_next(DirectorySearch& search, std::string& name) {
  if (search.next >= search.starts.size()) return false;
  name = search.text.c_str() + search.starts[search.next++];
  return true;
}

}  // namespace varendil
