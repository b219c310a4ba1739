// SPDX-License-Identifier: MIT
#include "io/messages.h"

namespace varendil {

// Where the messages go and the shape of a failure report, alike on every
// host; the host's part is the terminal and the system's error texts
// (host/posix/messages.cc, host/windows/messages.cc).

namespace {
FILE* chosen_stream = nullptr;
}

// Set by the hosts' open_closed_standard_streams.
bool standard_input_closed_at_start = false;

bool standard_input_was_closed() { return standard_input_closed_at_start; }

FILE* message_stream() { return chosen_stream ? chosen_stream : stdout; }

void send_messages_to_error_stream() {
  fflush(stdout);
  chosen_stream = stderr;
}

void send_messages_to(FILE* stream) {
  fflush(message_stream());
  chosen_stream = stream;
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

}  // namespace varendil
