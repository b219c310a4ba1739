// SPDX-License-Identifier: MIT
#include "text/text_input.h"

#include <cstring>

namespace varendil {

namespace {

// Large reads: one system call brings in many lines.
constexpr size_t kReadSize = 128 * 1024;

// Turns the raw bytes of `text`..`end` into text-mode bytes in place:
// the text stops at a Ctrl-Z, and a CR right before an LF is dropped. A CR
// at the very end is held back when more input may follow, since only the
// next byte tells whether it belongs to a CR LF. Returns the new end.
char* translate(TextInput& in, char* text, char* end) {
  if (char* z = static_cast<char*>(memchr(text, kCtrlZ, end - text))) {
    end = z;
    in.at_end = true;
  }
  char* to = text;
  const char* from = text;
  while (const char* cr = static_cast<const char*>(memchr(from, '\r', end - from))) {
    size_t span = cr - from;
    if (to != from) memmove(to, from, span);
    to += span;
    from = cr + 1;
    if (from < end) {
      if (*from != '\n') *to++ = '\r';
    } else if (in.at_end) {
      *to++ = '\r';
    } else {
      in.held_cr = true;
    }
  }
  size_t rest = end - from;
  if (to != from) memmove(to, from, rest);
  return to + rest;
}

// Moves the unread text to the front of the buffer and reads the next block
// behind it, translated. At the end of a first part that has a rest, the
// block is empty and the text goes on with the rest (a CR held stays held).
void refill(TextInput& in) {
  char* buffer = in.buffer.get();
  size_t kept = in.end - in.begin;
  if (in.begin != 0) memmove(buffer, buffer + in.begin, kept);
  in.begin = 0;
  char* raw = buffer + kept;
  char* end = raw;
  if (in.held_cr) {
    *end++ = '\r';
    in.held_cr = false;
  }
  const size_t n = read_text_block(in, end, in.capacity - (end - buffer));
  if (n > 0) {
    end += n;
  } else if (!go_on_with_rest(in)) {
    in.at_end = true;
  }
  in.end = translate(in, raw, end) - buffer;
}

}  // namespace

// The buffer is made once, for the first file, and serves every later one.
void start_text(TextInput& in, int fd) {
  if (!in.buffer) {
    // Room for a whole read behind a piece that is still incomplete, and
    // for a held CR.
    in.capacity = kReadSize + kPieceLimit + 1;
    in.buffer.reset(new char[in.capacity + kTextPadding]());
  }
  in.fd = fd;
  in.begin = in.end = 0;
  in.held_cr = false;
  in.at_end = false;
  in.read_error = 0;
  in.may_wait = text_may_wait(in);
  in.before_read = nullptr;
  in.read_context = nullptr;
}

void refill_text(TextInput& in) { refill(in); }

void start_text_part(TextInput& in, size_t at, size_t length) {
  in.fd = -1;
  in.rest_fd = -1;
  in.held_cr = false;
  in.at_end = true;
  in.read_error = 0;
  in.may_wait = false;
  in.before_read = nullptr;
  in.read_context = nullptr;
  char* text = in.buffer.get() + at;
  in.begin = at;
  in.end = static_cast<size_t>(translate(in, text, text + length) - in.buffer.get());
}

}  // namespace varendil
