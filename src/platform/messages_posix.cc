/*
 * Keeps the choice of message stream, prints failure reports across that stream and stderr, and
 * fills in standard descriptors that were closed at the start.
 */
#include "platform/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace varendil {

namespace {
FILE* chosen_stream = nullptr;
}

FILE* message_stream() { return chosen_stream ? chosen_stream : stdout; }

void send_messages_to_error_stream() {
  fflush(stdout);
  chosen_stream = stderr;
}

void report_failure_text(const char* message, const char* text) {
  fputs(message, message_stream());
  // The message must reach the screen before the report that follows it.
  fflush(message_stream());
  fprintf(stderr, "\n          : %s\n", text);
  fflush(stderr);
  fputs("\n", message_stream());
  fflush(message_stream());
}

void report_failure(const char* message, int error_number) {
  const char* text = strerror(error_number);
  report_failure_text(message, text && *text ? text : "Unknown error");
}

bool open_closed_standard_streams() {
  // Asked before the loop, which would make the descriptor look open.
  const bool standard_output_was_closed = fcntl(STDOUT_FILENO, F_GETFD) < 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // open returns the lowest free descriptor, so going upward puts each replacement at its own
    // number: with 0 open and 1 closed, it returns 1.
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  return standard_output_was_closed;
}

}  // namespace varendil
