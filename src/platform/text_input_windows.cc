#include "platform/text_input.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/wide_text.h"

namespace varendil {

namespace {

// Large reads: one system call brings in many lines.
constexpr size_t kReadSize = 128 * 1024;
constexpr char kCtrlZ = 26;

HANDLE handle_of(const TextInput& in) { return reinterpret_cast<HANDLE>(_get_osfhandle(in.fd)); }

// Turns the raw bytes of `text`..`end` into text-mode bytes in place:
// the text stops at a Ctrl-Z, and a CR right before an LF is dropped. A CR
// at the very end is held back when more input may follow, since only the
// next byte tells whether it belongs to a CR LF. Returns the new end.
char* translate(TextInput& in, char* text, char* end) {
  if (char* z = static_cast<char*>(memchr(text, kCtrlZ, end - text))) {
    end = z;
    in.at_end = true;
  }
  char* to = text;
  const char* from = text;
  while (const char* cr = static_cast<const char*>(memchr(from, '\r', end - from))) {
    size_t span = cr - from;
    if (to != from) memmove(to, from, span);
    to += span;
    from = cr + 1;
    if (from < end) {
      if (*from != '\n') *to++ = '\r';
    } else if (in.at_end) {
      *to++ = '\r';
    } else {
      in.held_cr = true;
    }
  }
  size_t rest = end - from;
  if (to != from) memmove(to, from, rest);
  return to + rest;
}

// Moves the unread text to the front of the buffer and reads the next block
// behind it, translated. A pipe whose writer has gone has ended, not failed.
void refill(TextInput& in) {
  char* buffer = in.buffer.get();
  size_t kept = in.end - in.begin;
  if (in.begin != 0) memmove(buffer, buffer + in.begin, kept);
  in.begin = 0;
  char* raw = buffer + kept;
  char* end = raw;
  if (in.held_cr) {
    *end++ = '\r';
    in.held_cr = false;
  }
  DWORD n = 0;
  const DWORD room = static_cast<DWORD>(in.capacity - (end - buffer));
  const bool read = ReadFile(handle_of(in), end, room, &n, nullptr);
  if (read && n > 0) {
    end += n;
  } else {
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
      in.read_error = static_cast<int>(error);
    }
    in.at_end = true;
  }
  in.end = translate(in, raw, end) - buffer;
}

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
  HANDLE handle = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ,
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
  if (!in.buffer) {
    // Room for a whole read behind a piece that is still incomplete, and
    // for a held CR.
    in.capacity = kReadSize + kPieceLimit + 1;
    in.buffer.reset(new char[in.capacity + kTextPadding]());
  }
  in.fd = fd;
  in.begin = in.end = 0;
  in.held_cr = false;
  in.at_end = false;
  in.read_error = 0;
  return true;
}

void refill_text(TextInput& in) { refill(in); }

size_t read_piece(TextInput& in, const char** piece) {
  size_t available = text_window(in, piece);
  size_t window = available < kPieceLimit ? available : kPieceLimit;
  const char* lf = static_cast<const char*>(memchr(*piece, '\n', window));
  size_t length = lf ? lf - *piece + 1 : window;
  consume_text(in, length);
  return length;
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
