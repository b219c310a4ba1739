#include "platform/directory_search.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "platform/wide_text.h"

namespace varendil {

namespace {

// What counts as an ordinary file: not a directory, not hidden, not a
// system file; read-only and archived files are.
constexpr DWORD kNotOrdinary =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;

// Case-insensitive ordinal order, with the case-sensitive one between names
// that differ only in case (a Linux directory seen through Wine may hold both).
bool comes_before(const wchar_t* a, const wchar_t* b) {
  int order = CompareStringOrdinal(a, -1, b, -1, TRUE);
  if (order == CSTR_EQUAL) order = CompareStringOrdinal(a, -1, b, -1, FALSE);
  return order == CSTR_LESS_THAN;
}

}  // namespace

// Hands the whole pattern to the host's search, so that its wildcards and
// its case rules apply as everywhere on Windows (*.TXT finds a.txt), and
// keeps the ordinary files. The names are sorted by case-insensitive
// ordinal comparison, so that a run reads them in the same order on every
// file system. They are kept packed, in UTF-16 while they are sorted, so
// that a large directory takes little more memory than its names.
bool find_first(DirectorySearch& search, const std::string& pattern, std::string& name) {
  search.text.clear();
  search.starts.clear();
  search.next = 0;
  WIN32_FIND_DATAW found;
  HANDLE handle = FindFirstFileExW(wide_from_utf8(pattern).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring wide_text;
  std::vector<size_t> wide_starts;
  do {
    if ((found.dwFileAttributes & kNotOrdinary) != 0) continue;
    wide_starts.push_back(wide_text.size());
    wide_text.append(found.cFileName, wcslen(found.cFileName) + 1);
  } while (FindNextFileW(handle, &found));
  FindClose(handle);
  const wchar_t* wide = wide_text.c_str();
  std::sort(wide_starts.begin(), wide_starts.end(),
            [wide](size_t a, size_t b) { return comes_before(wide + a, wide + b); });
  search.starts.reserve(wide_starts.size());
  for (size_t start : wide_starts) {
    search.starts.push_back(search.text.size());
    search.text += utf8_from_wide(wide + start);
    search.text += '\0';
  }
  search.text.shrink_to_fit();
  return find_next(search, name);
}

bool find_next(DirectorySearch& search, std::string& name) {
  if (search.next >= search.starts.size()) return false;
  name = search.text.c_str() + search.starts[search.next++];
  return true;
}

}  // namespace varendil
