// SPDX-License-Identifier: MIT
#include "io/output_stream.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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
  HANDLE handle = CreateFileW(host_path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = identity_of(handle, volume, index);
  CloseHandle(handle);
  return known;
}

// What the first bytes of the file that `handle` holds open for writing
// say, read through a second handle on the very same file: whether it
// already holds one of our documents.
enum class Head { ours, other, unreadable };
Head read_head(HANDLE handle, DocumentSignatures ours) {
  HANDLE reader = ReOpenFile(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (reader == INVALID_HANDLE_VALUE) return Head::unreadable;
  std::string head(longest_signature(ours), '\0');
  DWORD n = 0;
  bool read = ReadFile(reader, head.data(), static_cast<DWORD>(head.size()), &n, nullptr);
  CloseHandle(reader);
  if (!read) return Head::unreadable;
  head.resize(n);
  return begins_with_one_of(head, ours) ? Head::ours : Head::other;
}

// Opens `name` for writing without emptying it: an existing file or a
// device (LPT1, COM1, NUL, a printer share \\server\printer, which want to
// be opened as existing), else a new file. Other writers are let in, so that
// a second run gets as far as the lock and can tell that it is one; a
// program that holds the file open and keeps writers out (a viewer, an
// editor) makes the open fail with ERROR_SHARING_VIOLATION.
HANDLE open_for_writing(const char* name) {
  const std::wstring wide = host_path(name);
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

// A disk file opened by name is not written where it stands: the stream
// goes to a new file beside it, which replaces it once the stream is
// complete and closed, as on POSIX (host/posix/output_stream.cc). What that
// needs, for the one destination of a run:
struct Replacement {
  /// The destination itself, held open and locked for the run, or -1.
  int held_fd = -1;
  /// Its name as the wide file calls take it.
  std::wstring target;
};
Replacement replacement;

// The new file while it exists, for the console's handler (Ctrl+C, the
// window closed) and the exit hook, which remove it: its name, kept for the
// whole run, and whether it is there.
wchar_t* new_file_name = nullptr;
volatile LONG new_file_exists = 0;

// Removes the new file, once. Open as it is, it goes when the process has
// closed it.
void remove_new_file() {
  if (InterlockedExchange(&new_file_exists, 0) != 0) DeleteFileW(new_file_name);
}

// Runs on a thread of its own while the run goes on; the handlers after
// it (the console modes' one, then the system's, which ends the process)
// still run.
BOOL WINAPI on_console_event(DWORD) {
  remove_new_file();
  return FALSE;
}

void remove_new_file_on_every_end() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  atexit(remove_new_file);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The new file's name: beside the target, the target's name after a dot
// and with ".varendil-" and six characters after it, as on POSIX.
std::wstring new_file_path(const std::wstring& target, unsigned attempt) {
  const size_t slash = target.find_last_of(L"\\/:");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  wchar_t tail[16];
  const unsigned mixed = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount() ^ (attempt * 40503u);
  swprintf(tail, 16, L"%06x", mixed & 0xffffffu);
  return folder + L"." + name + L".varendil-" + tail;
}

// Whether `name` is a device of DOS's names (LPT1, PRN, COM1, NUL), which
// the host's full path shows as \\.\LPT1: such a name may be given a
// disk file (Wine maps the printer ports so), which is still the device.
bool names_a_device(const char* name) {
  const std::wstring wide = wide_from_utf8(name);
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  return length > 4 && length < MAX_PATH && wcsncmp(full, L"\\\\.\\", 4) == 0;
}

// Whether a new file could not be made for a reason of the folder's: the
// stream then goes into the destination itself, as it always did.
bool folder_allows_no_new_file(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME ||
         error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER;
}

// Starts the new file that will replace the destination and makes `out`
// write to it. Returns 0 when it did; -1 when the stream goes into the
// destination itself; else the GetLastError code that fails the stream.
int start_new_file(OutputStream& out) {
  remove_new_file_on_every_end();
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring name;
  for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    name = new_file_path(replacement.target, attempt);
    handle = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return folder_allows_no_new_file(error) ? -1 : static_cast<int>(error);
  }
  free(new_file_name);
  new_file_name = _wcsdup(name.c_str());
  if (!new_file_name) {
    CloseHandle(handle);
    DeleteFileW(name.c_str());
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  InterlockedExchange(&new_file_exists, 1);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    remove_new_file();
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  out.fd = fd;
  return 0;
}

// Puts the new file in the destination's place, or removes it after a
// failure (`error`, 0 for none); the destination's own handle, and with it
// the run's lock, is closed first, since a file that is open cannot be
// replaced. Returns the error, or the replacement's.
int finish_new_file(int error) {
  _close(replacement.held_fd);
  replacement.held_fd = -1;
  if (InterlockedExchange(&new_file_exists, 0) == 0) return error != 0 ? error : ERROR_OPERATION_ABORTED;
  if (error == 0) {
    // ReplaceFileW keeps the old file's attributes and security; a file
    // system that cannot replace takes a rename over it.
    if (!ReplaceFileW(replacement.target.c_str(), new_file_name, nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                      nullptr) &&
        !MoveFileExW(new_file_name, replacement.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      error = static_cast<int>(GetLastError());
    }
  }
  if (error != 0) DeleteFileW(new_file_name);
  return error;
}

}  // namespace

// Writes `length` bytes at `data` to the destination, and remembers the
// first failure. The first byte starts the new file that replaces a disk
// file, or else empties the destination in place.
void write_through(OutputStream& out, const char* data, size_t length, bool) {
  if (out.error != 0 || length == 0) return;
  if (out.empty_before_first_write) {
    out.empty_before_first_write = false;
    const int started = start_new_file(out);
    if (started > 0) {
      out.error = started;
      return;
    }
    // Nothing has been written: the file position is still at its start.
    if (started < 0 && !SetEndOfFile(handle_of(out))) {
      out.error = static_cast<int>(GetLastError());
      return;
    }
  }
  out.error = write_all(handle_of(out), data, length);
  out.written += static_cast<int64_t>(length);
}

void empty_destination(OutputStream& out) {
  const HANDLE handle = handle_of(out);
  LARGE_INTEGER start = {};
  if (out.error == 0 && (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))) {
    out.error = static_cast<int>(GetLastError());
  }
}

// The system has no gathered write for a file that the cache buffers: the
// pieces go one after the other.
void write_through_gathered(OutputStream& out, const std::string_view* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i) write_through(out, pieces[i].data(), pieces[i].size(), false);
}

// "-" is standard output switched to binary mode, so that the C runtime
// adds no CR of its own before the stream's CR LF.
OpenOutcome open_output(OutputStream& out, const char* name, DocumentSignatures ours) {
  int fd;
  HANDLE handle;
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
    // A disk or a volume (\\.\PhysicalDrive0, \\.\C:) opens as a disk
    // file without a size: it is no printer, and writing it would
    // overwrite its data.
    if (disk_file && !GetFileSizeEx(handle, &size)) {
      CloseHandle(handle);
      return OpenOutcome::refused_not_printer_or_file;
    }
    const Head head = disk_file && size.QuadPart > 0 ? read_head(handle, ours) : Head::ours;
    if (head != Head::ours) {
      CloseHandle(handle);
      return head == Head::other ? OpenOutcome::refused_not_ours : OpenOutcome::unreadable_for_check;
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
  // A disk file named here is replaced by the first write (see write_through).
  const bool named_file = strcmp(name, "-") != 0 && out.is_regular_file && !names_a_device(name);
  out.empty_before_first_write = named_file;
  out.may_start_again = named_file;
  out.preallocates = false;
  replacement = Replacement{};
  if (named_file) {
    replacement.held_fd = fd;
    replacement.target = host_path(name);
  }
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

bool abandon_output(OutputStream& out) {
  end_writes(out);
  const bool replacing = replacement.held_fd >= 0 && out.fd != replacement.held_fd;
  if (!replacing && !out.empty_before_first_write) return close_output(out);
  out.used = 0;
  _close(out.fd);
  if (replacing) {
    finish_new_file(ERROR_OPERATION_ABORTED);
  } else {
    replacement.held_fd = -1;
  }
  out.fd = -1;
  return true;
}

bool close_output(OutputStream& out) {
  end_writes(out);
  write_through(out, out.buffer.get(), out.used, true);
  out.used = 0;
  int error = out.error;
  const bool replacing = replacement.held_fd >= 0 && out.fd != replacement.held_fd;
  if (_close(out.fd) != 0 && error == 0) error = static_cast<int>(_doserrno);
  if (replacing) error = finish_new_file(error);
  replacement.held_fd = -1;
  out.fd = -1;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace varendil
