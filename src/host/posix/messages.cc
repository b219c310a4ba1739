// SPDX-License-Identifier: MIT
#include "io/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/keyboard.h"

namespace varendil {

// The errno that a write to a closed descriptor fails with.
const int kClosedStreamError = EBADF;

// The same terminal device, whatever name it was opened by.
bool standard_output_is_terminal() {
  if (!isatty(STDOUT_FILENO)) return false;
  int fd = open_terminal();
  if (fd < 0) return false;
  struct stat terminal, standard;
  // st_rdev is the device a node stands for, so two nodes of one terminal still match; st_dev and
  // st_ino would tell them apart.
  bool same = fstat(fd, &terminal) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
              terminal.st_rdev == standard.st_rdev;
  close(fd);
  return same;
}

bool send_messages_to_terminal() {
  int fd = open_terminal();
  if (fd < 0) return false;
  FILE* terminal = fdopen(fd, "w");
  if (!terminal) {
    // close may set errno itself, and the caller is to see why fdopen failed.
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  // The stream owns fd from here on, so fd is not closed.
  send_messages_to(terminal);
  return true;
}

void report_failure(const char* message, int error_number) {
  const char* text = strerror(error_number);
  report_failure_text(message, text && *text ? text : "Unknown error");
}

// To be called before the run opens any file, which could otherwise take a closed stream's number
// and pass for it.
bool open_closed_standard_streams() {
  // Both states are read before the loop, which fills the gaps they report.
  const bool standard_output_was_closed = fcntl(STDOUT_FILENO, F_GETFD) < 0;
  standard_input_closed_at_start = fcntl(STDIN_FILENO, F_GETFD) < 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  return standard_output_was_closed;
}

}  // namespace varendil
