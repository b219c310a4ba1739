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

std::string shown_name(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  auto escape = [&shown](unsigned char byte) {
    shown += '\\';
    shown += static_cast<char>('0' + (byte >> 6));
    shown += static_cast<char>('0' + ((byte >> 3) & 7));
    shown += static_cast<char>('0' + (byte & 7));
  };
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (byte < 32 || byte == 127) {
      escape(byte);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      // A C1 control in UTF-8 (CSI is U+009B): both of its bytes.
      escape(byte);
      escape(next);
      ++i;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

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
