// SPDX-License-Identifier: MIT
#include "text/text_input.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "host/standard_input.h"
#include "host/windows/wide_text.h"

namespace varendil {

namespace {

// The host's handle behind the input's C runtime descriptor.
HANDLE handle_of(const TextInput& in) { return reinterpret_cast<HANDLE>(_get_osfhandle(in.fd)); }

// Takes a copy of `handle`, so that closing the input leaves the original
// in place.
HANDLE copy_of(HANDLE handle) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

// A C runtime descriptor for `handle`, which it then owns; -1, errno set
// and the handle closed, when there is none.
int descriptor_of(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = ERROR_TOO_MANY_OPEN_FILES;
  }
  return fd;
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
  const bool standard = strcmp(path, "-") == 0;
  HANDLE handle = standard ? copy_of(GetStdHandle(STD_INPUT_HANDLE)) : open_named(path);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = static_cast<int>(GetLastError());
    return false;
  }
  const int fd = descriptor_of(handle);
  if (fd < 0) return false;
  // Standard input read ahead in part goes on with the rest of its pipe.
  const intptr_t rest = standard ? standard_input_rest() : -1;
  int rest_fd = -1;
  if (rest != -1) {
    HANDLE rest_copy = copy_of(reinterpret_cast<HANDLE>(rest));
    if (rest_copy == INVALID_HANDLE_VALUE) errno = static_cast<int>(GetLastError());
    rest_fd = rest_copy == INVALID_HANDLE_VALUE ? -1 : descriptor_of(rest_copy);
    if (rest_fd < 0) {
      const int error = errno;
      _close(fd);
      errno = error;
      return false;
    }
  }
  in.device = 0;
  in.inode = 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    in.device = info.dwVolumeSerialNumber;
    in.inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  }
  start_text(in, fd);
  in.rest_fd = rest_fd;
  return true;
}

bool go_on_with_rest(TextInput& in) {
  if (in.rest_fd < 0 || in.read_error != 0) return false;
  _close(in.fd);  // the kept part, read to its end
  in.fd = in.rest_fd;
  in.rest_fd = -1;
  in.may_wait = text_may_wait(in);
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
  if (in.rest_fd >= 0) _close(in.rest_fd);
  in.rest_fd = -1;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace varendil
