#include "platform/directory_search.h"

#include <windows.h>

#include <algorithm>

#include "platform/wide_text.h"

namespace varendil {

namespace {

// What counts as an ordinary file: not a directory, not hidden, not a
// system file; read-only and archived files are.
constexpr DWORD kNotOrdinary =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;

// Case-insensitive ordinal order, with the case-sensitive one between names
// that differ only in case (a Linux directory seen through Wine may hold both).
bool comes_before(const std::wstring& a, const std::wstring& b) {
  const int length_a = static_cast<int>(a.size()), length_b = static_cast<int>(b.size());
  int order = CompareStringOrdinal(a.data(), length_a, b.data(), length_b, TRUE);
  if (order == CSTR_EQUAL) order = CompareStringOrdinal(a.data(), length_a, b.data(), length_b, FALSE);
  return order == CSTR_LESS_THAN;
}

}  // namespace

// Hands the whole pattern to the host's search, so that its wildcards and
// its case rules apply as everywhere on Windows (*.TXT finds a.txt), and
// keeps the ordinary files. The names are sorted by case-insensitive
// ordinal comparison, so that a run reads them in the same order on every
// file system.
bool find_first(DirectorySearch& search, const std::string& pattern, std::string& name) {
  search.names.clear();
  search.next = 0;
  WIN32_FIND_DATAW found;
  HANDLE handle = FindFirstFileExW(wide_from_utf8(pattern).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::vector<std::wstring> wide_names;
  do {
    if ((found.dwFileAttributes & kNotOrdinary) == 0) wide_names.emplace_back(found.cFileName);
  } while (FindNextFileW(handle, &found));
  FindClose(handle);
  std::sort(wide_names.begin(), wide_names.end(), comes_before);
  for (const std::wstring& wide : wide_names) {
    search.names.push_back(utf8_from_wide(wide.data(), wide.size()));
  }
  return find_next(search, name);
}

bool find_next(DirectorySearch& search, std::string& name) {
  if (search.next >= search.names.size()) return false;
  name = search.names[search.next++];
  return true;
}

}  // namespace varendil
