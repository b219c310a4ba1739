// SPDX-License-Identifier: MIT
#include "host/text_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace varendil {

namespace {

HANDLE handle_of(const TextInput& in) { return reinterpret_cast<HANDLE>(_get_osfhandle(in.fd)); }

bool is_disk_file(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

// A new file in the user's temporary folder that no other program may open
// and that the system deletes when its last handle closes, also when the
// process is ended from outside. INVALID_HANDLE_VALUE when none can be made.
HANDLE nameless_file() {
  wchar_t dir[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
  if (length == 0 || length > MAX_PATH) return INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(dir) + L"varendil-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount() + attempt) + L".tmp";
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// The time of the last write, in the local time of that date (its summer
// time rule, not today's).
std::string modification_time_text(const TextInput& in) {
  HANDLE handle = handle_of(in);
  FILETIME written;
  SYSTEMTIME utc, local;
  if (in.rest_fd >= 0 || !is_disk_file(handle) ||
      !GetFileTime(handle, nullptr, nullptr, &written) ||
      !FileTimeToSystemTime(&written, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return {};
  }
  char text[32];
  const int n = snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", local.wYear, local.wMonth,
                         local.wDay, local.wHour, local.wMinute);
  return std::string(text, static_cast<size_t>(n));
}

int64_t text_position(const TextInput& in) {
  HANDLE handle = handle_of(in);
  LARGE_INTEGER zero = {}, at;
  if (in.rest_fd >= 0) return -1;  // its rest is in a pipe
  if (!is_disk_file(handle) || !SetFilePointerEx(handle, zero, &at, FILE_CURRENT)) return -1;
  return at.QuadPart;
}

bool read_again_from(TextInput& in, int64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  if (!SetFilePointerEx(handle_of(in), to, nullptr, FILE_BEGIN)) {
    errno = static_cast<int>(GetLastError());
    return false;
  }
  start_text(in, in.fd);
  return true;
}

int64_t text_file_size(const TextInput& in) {
  HANDLE handle = handle_of(in);
  LARGE_INTEGER size;
  if (!is_disk_file(handle) || !GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

// A read at an offset moves the handle's file pointer too, which is why the
// input's own reading goes on only after read_again_from.
size_t read_text_part(const TextInput& in, int64_t offset, char* to, size_t size) {
  HANDLE handle = handle_of(in);
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at = {};
    const uint64_t from = static_cast<uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, to + done, want, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

// The copy is made with the host's read, so that it holds the bytes as
// they came, before the text-mode rules; those act when the copy is read.
bool spool_text_input(TextInput& in) {
  HANDLE copy = nameless_file();
  if (copy == INVALID_HANDLE_VALUE) {
    errno = static_cast<int>(GetLastError());
    return false;
  }
  static char block[64 * 1024];
  auto fail = [copy] {
    errno = static_cast<int>(GetLastError());
    CloseHandle(copy);
    return false;
  };
  for (;;) {
    const size_t n = read_text_block(in, block, sizeof block);
    if (n == 0 && go_on_with_rest(in)) continue;
    if (n == 0) break;
    DWORD written = 0;
    if (!WriteFile(copy, block, static_cast<DWORD>(n), &written, nullptr) || written != n) {
      return fail();
    }
  }
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(copy, zero, nullptr, FILE_BEGIN)) return fail();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(copy);
    errno = ERROR_TOO_MANY_OPEN_FILES;
    return false;
  }
  const int read_error = in.read_error;
  _close(in.fd);
  start_text(in, fd);
  in.read_error = read_error;
  return true;
}

}  // namespace varendil
