// SPDX-License-Identifier: MIT
#include "io/messages.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "host/console_state.h"
#include "host/windows/wide_text.h"

namespace varendil {

const int kClosedStreamError = ERROR_INVALID_HANDLE;

namespace {

// The system's text for a GetLastError code, in UTF-8, without the line end
// that FormatMessageW puts after it; empty when the code has none.
std::string system_text(int error_number) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return std::string();
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                        text[length - 1] == L' ')) {
    --length;
  }
  std::string utf8 = utf8_from_wide(text, length);
  LocalFree(text);
  return utf8;
}

}  // namespace

// Any console handle of the process is the console the keys come from.
bool standard_output_is_terminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The console's own output, opened for reading too, as the console's mode
// calls want.
bool send_messages_to_terminal() {
  HANDLE handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = static_cast<int>(GetLastError());
    return false;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  FILE* terminal = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (!terminal) {
    if (fd < 0) CloseHandle(handle); else _close(fd);
    errno = ERROR_TOO_MANY_OPEN_FILES;
    return false;
  }
  set_up_console_stream(terminal);
  send_messages_to(terminal);
  return true;
}

void report_failure(const char* message, int error_number) {
  std::string text = system_text(error_number);
  report_failure_text(message, text.empty() ? "Unknown error" : text.c_str());
}

// A process started without a standard handle has no descriptor 0, 1 or 2
// either; the null device takes their place.
bool open_closed_standard_streams() {
  const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool standard_output_was_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    HANDLE handle = GetStdHandle(handles[fd]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && _get_osfhandle(fd) != -1) continue;
    if (fd == 1) standard_output_was_closed = true;
    if (fd == 0) standard_input_closed_at_start = true;
    FILE* stream = fd == 0 ? stdin : fd == 1 ? stdout : stderr;
    if (freopen("NUL", fd == 0 ? "r" : "w", stream) == nullptr) continue;
    SetStdHandle(handles[fd], reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
  }
  return standard_output_was_closed;
}

}  // namespace varendil
