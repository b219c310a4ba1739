#include "platform/console.h"

#include <cstring>

namespace varendil {

namespace {
FILE* console_stream = nullptr;
}

FILE* console() { return console_stream ? console_stream : stdout; }

void use_error_stream_for_console() {
  fflush(stdout);
  console_stream = stderr;
}

void report_failure_text(const char* message, const char* text) {
  fputs(message, console());
  // The message must reach the screen before the report that follows it.
  fflush(console());
  fprintf(stderr, "\n          : %s\n", text);
  fflush(stderr);
  fputs("\n", console());
  fflush(console());
}

void report_failure(const char* message, int error_number) {
  const char* text = strerror(error_number);
  report_failure_text(message, text && *text ? text : "Unknown error");
}

}  // namespace varendil
