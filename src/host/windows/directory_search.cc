// SPDX-License-Identifier: MIT
#include "host/directory_search.h"

#include <windows.h>

#include <cstring>

#include "host/windows/wide_text.h"

namespace varendil {

namespace {

// What counts as an ordinary file: not a directory, not hidden, not a
// system file; read-only and archived files are.
constexpr DWORD kNotOrdinary =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;

// Whether the host's reason for a search that found nothing means only
// that: no such file or folder, or no more names.
bool means_no_match(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_NO_MORE_FILES;
}

// Closes the host's search, once.
void end_search(DirectorySearch& search) {
  if (search.handle) FindClose(static_cast<HANDLE>(search.handle));
  search.handle = nullptr;
}

// Puts the found entry's name in `name` when it is an ordinary file.
bool take_if_ordinary(const WIN32_FIND_DATAW& found, std::string& name) {
  if ((found.dwFileAttributes & kNotOrdinary) != 0) return false;
  name = utf8_from_wide(found.cFileName);
  return true;
}

// A name as UTF-16 in `buffer` (room for a name of MAX_PATH units), or in
// `spare` when it is longer; gives where it is.
const wchar_t* wide_name(const char* name, wchar_t (&buffer)[MAX_PATH + 1], std::wstring& spare) {
  const int length = static_cast<int>(strlen(name)) + 1;
  if (MultiByteToWideChar(CP_UTF8, 0, name, length, buffer, MAX_PATH + 1) > 0) return buffer;
  spare = wide_from_utf8(name);
  return spare.c_str();
}

}  // namespace

DirectorySearch::~DirectorySearch() { end_search(*this); }

// Hands the whole pattern to the host's search, so that its wildcards and
// its case rules apply as everywhere on Windows (*.TXT finds a.txt).
bool find_first(DirectorySearch& search, const std::string& pattern, std::string& name) {
  end_search(search);
  search.error = 0;
  WIN32_FIND_DATAW found;
  HANDLE handle = FindFirstFileExW(host_path(pattern).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (!means_no_match(error)) search.error = static_cast<int>(error);
    return false;
  }
  search.handle = handle;
  return take_if_ordinary(found, name) || find_next(search, name);
}

// Reads on to the next ordinary file.
bool find_next(DirectorySearch& search, std::string& name) {
  if (!search.handle) return false;
  WIN32_FIND_DATAW found;
  while (FindNextFileW(static_cast<HANDLE>(search.handle), &found)) {
    if (take_if_ordinary(found, name)) return true;
  }
  const DWORD error = GetLastError();
  if (!means_no_match(error)) search.error = static_cast<int>(error);
  end_search(search);
  return false;
}

// Case-insensitive ordinal order of the UTF-16 names, with the
// case-sensitive one between names that differ only in case (a Linux
// directory seen through Wine may hold both). The names are converted on
// the stack, so that sorting a large table needs no memory beside it.
bool name_comes_before(const char* a, const char* b) {
  wchar_t a_buffer[MAX_PATH + 1];
  wchar_t b_buffer[MAX_PATH + 1];
  std::wstring a_spare;
  std::wstring b_spare;
  const wchar_t* wide_a = wide_name(a, a_buffer, a_spare);
  const wchar_t* wide_b = wide_name(b, b_buffer, b_spare);
  int order = CompareStringOrdinal(wide_a, -1, wide_b, -1, TRUE);
  if (order == CSTR_EQUAL) order = CompareStringOrdinal(wide_a, -1, wide_b, -1, FALSE);
  return order == CSTR_LESS_THAN;
}

}  // namespace varendil
