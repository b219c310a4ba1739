// SPDX-License-Identifier: MIT
#include "text/text_input.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "host/windows/wide_text.h"

namespace varendil {

namespace {

// The host's handle behind the input's C runtime descriptor.
HANDLE handle_of(const TextInput& in) { return reinterpret_cast<HANDLE>(_get_osfhandle(in.fd)); }

// Takes a copy of standard input's handle, so that closing the input leaves
// standard input in place.
HANDLE standard_input_copy() {
  HANDLE copy = INVALID_HANDLE_VALUE;
  HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

// Opens a named file with every sharing mode, so that a file another
// program holds open (an editor, a log writer) is still read. A device or a
// pipe is no text file of the pattern's (a directory does not open at all).
HANDLE open_named(const char* path) {
  HANDLE handle = CreateFileW(host_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

bool text_may_wait(const TextInput& in) { return GetFileType(handle_of(in)) != FILE_TYPE_DISK; }

// A pipe would wait while it holds no byte and its writer is still there;
// a console while it has no input event.
bool text_would_wait(const TextInput& in) {
  const HANDLE handle = handle_of(in);
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      return PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) && available == 0;
    }
    case FILE_TYPE_CHAR:
      return WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
    default:
      return false;
  }
}

bool open_text_input(TextInput& in, const char* path) {
  HANDLE handle = strcmp(path, "-") == 0 ? standard_input_copy() : open_named(path);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = static_cast<int>(GetLastError());
    return false;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = ERROR_TOO_MANY_OPEN_FILES;
    return false;
  }
  in.device = 0;
  in.inode = 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    in.device = info.dwVolumeSerialNumber;
    in.inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  }
  start_text(in, fd);
  return true;
}

// Reads what the file has, up to `room` bytes. A pipe whose writer has gone
// has ended, not failed.
size_t read_text_block(TextInput& in, char* at, size_t room) {
  DWORD n = 0;
  if (ReadFile(handle_of(in), at, static_cast<DWORD>(room), &n, nullptr)) return n;
  const DWORD error = GetLastError();
  if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
    in.read_error = static_cast<int>(error);
  }
  return 0;
}

bool close_text_input(TextInput& in) {
  int error = in.read_error;
  if (_close(in.fd) != 0 && error == 0) error = static_cast<int>(_doserrno);
  in.fd = -1;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace varendil
