// Console output: where the program's messages go, and the system error
// report that follows a failed system call.
#pragma once

#include <cstdio>

namespace varendil {

/// The stream for banner, prompts, progress lines and error messages:
/// standard output, unless `use_error_stream_for_console` was called.
FILE* console();

/// Sends every later console message to the error stream, so that the
/// PostScript alone reaches standard output when the stream goes there.
void use_error_stream_for_console();

/// Writes the system error report for `error_number`: flushes the console,
/// then writes "\n          : " + strerror + "\n" to the error stream.
/// Never fails.
void report_system_error(int error_number);

/// Writes the report with `text` in place of the system's text, for a
/// failure that has no errno of its own. Never fails.
void report_error_text(const char* text);

/// Prints `message` (a complete "** ERROR : ..." text) on the console,
/// then the system error report for `error_number`, then "\n" on the
/// console: the shape of every failed-system-call message.
void report_failure(const char* message, int error_number);

}  // namespace varendil
