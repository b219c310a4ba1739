// SPDX-License-Identifier: MIT
#include "io/output_stream.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "host/windows/wide_text.h"

namespace varendil {

namespace {

constexpr int kStandardOutput = 1;

// The host's handle behind the stream's C runtime descriptor.
HANDLE handle_of(const OutputStream& out) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(out.fd));
}

// The volume serial number and file index of an open file; false for what
// has none (a device, a pipe, a printer share).
bool identity_of(HANDLE handle, uint64_t& volume, uint64_t& index) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  volume = info.dwVolumeSerialNumber;
  index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

// The identity of the file that `path` names, looked at without reading it.
bool identity_of(const char* path, uint64_t& volume, uint64_t& index) {
  HANDLE handle = CreateFileW(wide_from_utf8(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = identity_of(handle, volume, index);
  CloseHandle(handle);
  return known;
}

// Reads the first bytes of the file that `handle` holds open for writing,
// through a second handle on the very same file, to see whether it already
// holds one of our documents. A file that cannot be read counts as not.
bool begins_with_our_document(HANDLE handle, DocumentSignatures ours) {
  HANDLE reader = ReOpenFile(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (reader == INVALID_HANDLE_VALUE) return false;
  std::string head(longest_signature(ours), '\0');
  DWORD n = 0;
  bool read = ReadFile(reader, head.data(), static_cast<DWORD>(head.size()), &n, nullptr);
  CloseHandle(reader);
  head.resize(read ? n : 0);
  return read && begins_with_one_of(head, ours);
}

// Opens `name` for writing without emptying it: an existing file or a
// device (LPT1, COM1, NUL, a printer share \\server\printer, which want to
// be opened as existing), else a new file. Other writers are let in, so that
// a second run gets as far as the lock and can tell that it is one; a
// program that holds the file open and keeps writers out (a viewer, an
// editor) makes the open fail with ERROR_SHARING_VIOLATION.
HANDLE open_for_writing(const char* name) {
  const std::wstring wide = wide_from_utf8(name);
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
    handle = CreateFileW(wide.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return handle;
}

// The byte that a run locks in its destination, far beyond any stream: no
// other program locks just there, and since Windows' locks are mandatory,
// one on the text would keep readers (and the check of its first bytes) out of it.
constexpr DWORD kRunLockOffsetHigh = 0x7fff0000;
constexpr DWORD kRunLockLength = 1;

// Two runs on one file would interleave their streams: a run holds the lock
// until it closes the file, or until the process ends. False when another
// run holds it; a file system that cannot lock at all is written unlocked.
bool lock_for_the_run(HANDLE handle) {
  OVERLAPPED at = {};
  at.OffsetHigh = kRunLockOffsetHigh;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kRunLockLength, 0,
                 &at)) {
    return true;
  }
  return GetLastError() != ERROR_LOCK_VIOLATION;
}

// An open that failed, with the system's reason left in errno.
OpenOutcome fail_with(DWORD error) {
  errno = static_cast<int>(error);
  return OpenOutcome::failed;
}

// Writes all `length` bytes to the destination. Returns 0 or the
// GetLastError code.
int write_all(HANDLE handle, const char* data, size_t length) {
  while (length > 0) {
    const DWORD chunk = length < (1u << 30) ? static_cast<DWORD>(length) : (1u << 30);
    DWORD n = 0;
    if (!WriteFile(handle, data, chunk, &n, nullptr)) return static_cast<int>(GetLastError());
    if (n == 0) return ERROR_WRITE_FAULT;
    data += n;
    length -= n;
  }
  return 0;
}

}  // namespace

// Writes `length` bytes at `data` to the destination, and remembers the
// first failure. The first byte empties a file that holds an earlier stream.
void write_through(OutputStream& out, const char* data, size_t length, bool) {
  if (out.error != 0 || length == 0) return;
  if (out.empty_before_first_write) {
    out.empty_before_first_write = false;
    // Nothing has been written: the file position is still at its start.
    if (!SetEndOfFile(handle_of(out))) {
      out.error = static_cast<int>(GetLastError());
      return;
    }
  }
  out.error = write_all(handle_of(out), data, length);
  out.written += static_cast<int64_t>(length);
}

// "-" is standard output switched to binary mode, so that the C runtime
// adds no CR of its own before the stream's CR LF.
OpenOutcome open_output(OutputStream& out, const char* name, DocumentSignatures ours) {
  int fd;
  HANDLE handle;
  bool holds_a_stream = false;
  if (strcmp(name, "-") == 0) {
    fd = kStandardOutput;
    handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return fail_with(ERROR_INVALID_HANDLE);
    fflush(stdout);
    _setmode(fd, _O_BINARY);
  } else {
    handle = open_for_writing(name);
    if (handle == INVALID_HANDLE_VALUE) return fail_with(GetLastError());
    const bool disk_file = GetFileType(handle) == FILE_TYPE_DISK;
    if (disk_file && !lock_for_the_run(handle)) {
      CloseHandle(handle);
      return OpenOutcome::locked_by_another_run;
    }
    LARGE_INTEGER size = {};
    if (disk_file && GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
      if (!begins_with_our_document(handle, ours)) {
        CloseHandle(handle);
        return OpenOutcome::refused_not_ours;
      }
      holds_a_stream = true;
    }
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      return fail_with(ERROR_TOO_MANY_OPEN_FILES);
    }
  }
  start_output(out, fd);
  out.device = 0;
  out.inode = 0;
  out.is_regular_file = identity_of(handle, out.device, out.inode);
  out.empty_before_first_write = holds_a_stream;
  out.preallocates = false;
  return OpenOutcome::opened;
}

bool is_destination(const OutputStream& out, const char* path) {
  uint64_t volume, index;
  const bool known = strcmp(path, "-") == 0
                         ? identity_of(GetStdHandle(STD_INPUT_HANDLE), volume, index)
                         : identity_of(path, volume, index);
  return out.is_regular_file && known && volume == out.device && index == out.inode;
}

bool is_standard_output(const char* path) {
  uint64_t volume, index, standard_volume, standard_index;
  HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
  return standard != nullptr && standard != INVALID_HANDLE_VALUE &&
         identity_of(standard, standard_volume, standard_index) &&
         identity_of(path, volume, index) && volume == standard_volume && index == standard_index;
}

bool close_output(OutputStream& out) {
  write_through(out, out.buffer.get(), out.used, true);
  out.used = 0;
  int error = out.error;
  if (_close(out.fd) != 0 && error == 0) error = static_cast<int>(_doserrno);
  out.fd = -1;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace varendil
