// SPDX-License-Identifier: MIT
// What a listing asks of an open text input beyond its bytes: the time its
// file was last modified, and reading it once more from where it began.
#pragma once

#include <cstdint>
#include <string>

#include "text/text_input.h"

namespace varendil {

/// The local time at which the open input's file was last modified, as
/// "YYYY-MM-DD HH:MM", or "" when the input is no file on a disk (a pipe, a
/// terminal) or a copy of one that no name leads to. Cannot fail.
std::string modification_time_text(const TextInput& in);

/// Where the open input reads next, for read_again_from: its offset, or -1
/// when it can be read only once (a pipe, a terminal). Cannot fail.
int64_t text_position(const TextInput& in);

/// Makes `in` read its file again from `position` (of text_position), as
/// if it had just been opened. False, errno set, when it cannot.
bool read_again_from(TextInput& in, int64_t position);

/// The size in bytes of the open input's file, or -1 when it is no regular
/// file on a disk (a pipe, a terminal). Cannot fail.
int64_t text_file_size(const TextInput& in);

/// Reads up to `size` bytes of the open input's file as they stand on the
/// disk (before the text-mode rules) from `offset` into `to`, from any
/// thread; the input's own reading goes on only after read_again_from.
/// Returns how many: fewer at the file's end or where a read fails.
size_t read_text_part(const TextInput& in, int64_t offset, char* to, size_t size);

/// Copies the open input, opened and not read yet, into a temporary file of
/// its own, and makes `in` read that copy from its start: an input that can be read only
/// once can then be read twice. No other program sees the copy, and it goes
/// when the input is closed or the program ends, however it ends. A read
/// error of the input is kept for close_text_input to report; the copy
/// holds the text before it. False, errno set, when the copy cannot be made
/// or written (the input is then as it was, read up to where it failed).
bool spool_text_input(TextInput& in);

}  // namespace varendil
