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

void report_error_text(const char* text) {
  // The message before the report may still sit in the console's buffer.
  fflush(console());
  fprintf(stderr, "\n          : %s\n", text);
  fflush(stderr);
}

void report_system_error(int error_number) {
  const char* text = strerror(error_number);
  report_error_text(text && *text ? text : "Unknown error");
}

void report_failure(const char* message, int error_number) {
  fputs(message, console());
  report_system_error(error_number);
  fputs("\n", console());
  fflush(console());
}

}  // namespace varendil
