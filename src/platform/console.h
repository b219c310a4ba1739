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

/// Prints `message` (a complete "** ERROR : ..." text) on the console,
/// then the system error report for `error_number` on the error stream
/// (after flushing the console): "\n          : " + strerror + "\n", then
/// "\n" on the console. The shape of every failed-system-call message.
void report_failure(const char* message, int error_number);

/// The same, with `text` in place of the system's text, for a failure that
/// has no errno of its own. Never fails.
void report_failure_text(const char* message, const char* text);

}  // namespace varendil
