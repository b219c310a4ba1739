// SPDX-License-Identifier: MIT
#include "host/standard_input.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace varendil {

namespace {

LARGE_INTEGER g_start = {};
HANDLE g_rest = INVALID_HANDLE_VALUE;

// A temporary file that Windows deletes when its last handle closes, also
// when the process ends in any other way.
HANDLE anonymous_file() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"vrd", 0, name) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Whether a read of `in` would wait for its bytes: a pipe that holds none
// while its writer is there, for what is left of `waited`, the time the
// whole copy may spend waiting (in milliseconds, counted down). Anything
// else is taken as ready.
bool would_wait(HANDLE in, int64_t& waited) {
  if (GetFileType(in) != FILE_TYPE_PIPE) return false;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
      return false;
    }
    if (waited <= 0) return true;
    // The time a sleep took, by the performance counter (the tick count
    // moves in steps of up to 16 ms), and at least the millisecond asked.
    LARGE_INTEGER frequency, from, to;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&from);
    Sleep(1);
    QueryPerformanceCounter(&to);
    const int64_t slept = (to.QuadPart - from.QuadPart) * 1000 / frequency.QuadPart;
    waited -= slept > 0 ? slept : 1;
  }
}

}  // namespace

// The copy takes what the input has ready; from a slow producer that is
// the part before its first pause, and the pipe itself is kept for the
// rest.
SecondReading ready_standard_input_for_second_reading() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER zero = {};
  if (GetFileType(in) == FILE_TYPE_DISK && SetFilePointerEx(in, zero, &g_start, FILE_CURRENT)) {
    return SecondReading::ready;
  }
  HANDLE spool = anonymous_file();
  if (spool == INVALID_HANDLE_VALUE) {
    errno = static_cast<int>(GetLastError());
    return SecondReading::not_kept;
  }
  std::vector<char> block(128 * 1024);
  bool ended = false;
  int64_t waited = kProducerPausesMs;
  while (!would_wait(in, waited)) {
    DWORD got = 0;
    if (!ReadFile(in, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        ended = true;
        break;
      }
      CloseHandle(spool);
      errno = static_cast<int>(error);
      return SecondReading::lost;
    }
    if (got == 0) {
      ended = true;
      break;
    }
    DWORD put = 0;
    if (!WriteFile(spool, block.data(), got, &put, nullptr) || put != got) {
      errno = static_cast<int>(GetLastError());
      CloseHandle(spool);
      return SecondReading::lost;
    }
  }
  // The spool stays open as standard input until the process ends; so
  // does the pipe, with the rest.
  SetStdHandle(STD_INPUT_HANDLE, spool);
  if (!ended) g_rest = in;
  g_start = {};
  SetFilePointerEx(spool, zero, nullptr, FILE_BEGIN);
  return SecondReading::ready;
}

intptr_t standard_input_rest() {
  return g_rest == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(g_rest);
}

void rewind_standard_input() {
  SetFilePointerEx(GetStdHandle(STD_INPUT_HANDLE), g_start, nullptr, FILE_BEGIN);
}

}  // namespace varendil
