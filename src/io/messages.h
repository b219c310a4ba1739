// SPDX-License-Identifier: MIT
// The program's messages: where they go, and the system error report that
// follows a failed system call.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace varendil {

/// The stream for banner, prompts, progress lines and error messages:
/// standard output, unless `send_messages_to_error_stream` or
/// `send_messages_to_terminal` was called.
FILE* message_stream();

/// Sends every later message to the error stream, so that the
/// PostScript alone reaches standard output when the stream goes there.
void send_messages_to_error_stream();

/// Sends every later message to `stream`, once the messages so far are
/// flushed: the hosts' send_messages_to_terminal give it the terminal they
/// opened. Never fails.
void send_messages_to(FILE* stream);

/// Whether standard output is the terminal the keys come from, so that the
/// prompts and their echo are seen there. Never fails.
bool standard_output_is_terminal();

/// Sends every later message, and the prompts with their echo, to the
/// terminal the keys come from. False, with errno set and the messages left
/// where they went, when the process has no terminal.
bool send_messages_to_terminal();

/// `name` (a file name, or any text the user gave) as messages show it:
/// its control characters (bytes 1 to 31 and 127, and U+0080 to U+009F in
/// UTF-8) as three-digit octal escapes, \033 for ESC, so that no name sends
/// the terminal a sequence of its own (a window title, colours). Every
/// other byte is kept. Never fails.
std::string shown_name(std::string_view name);

/// Prints `message` (a complete "** ERROR : ..." text) on the message stream,
/// then the system error report for `error_number` on the error stream
/// (after flushing the message stream): "\n          : " + the system's text
/// + "\n", then "\n" on the message stream. The shape of every
/// failed-system-call message. `error_number` is an errno value; on Windows
/// the platform files leave the GetLastError code of the failed call in
/// errno, and the text is FormatMessageW's.
void report_failure(const char* message, int error_number);

/// The same, with `text` in place of the system's text, for a failure that
/// has no errno of its own. Never fails.
void report_failure_text(const char* message, const char* text);

/// Gives a standard stream that is closed at the start the null device, so
/// that no file opened later takes its place and receives the messages.
/// Returns whether standard output was one of them.
bool open_closed_standard_streams();

/// Whether standard input was one of the streams that
/// open_closed_standard_streams found closed. Never fails.
bool standard_input_was_closed();

/// What standard_input_was_closed answers: set by the hosts'
/// open_closed_standard_streams.
extern bool standard_input_closed_at_start;

/// The system error number for a standard stream that was closed: EBADF,
/// on Windows ERROR_INVALID_HANDLE. Defined by each host's messages file.
extern const int kClosedStreamError;

}  // namespace varendil
