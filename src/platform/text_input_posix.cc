#include "platform/text_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varendil {

namespace {

// Large reads: one system call brings in many lines.
constexpr size_t kReadSize = 128 * 1024;
constexpr char kCtrlZ = 26;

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
// behind it, translated.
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
  ssize_t n;
  for (;;) {
    n = read(in.fd, end, in.capacity - (end - buffer));
    if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    // Standard input may have been left non-blocking by whoever set it up:
    // wait for its text rather than take the wait for an error.
    if (errno != EINTR) {
      struct pollfd p = {in.fd, POLLIN, 0};
      poll(&p, 1, -1);
    }
  }
  if (n > 0) {
    end += n;
  } else {
    if (n < 0) in.read_error = errno;
    in.at_end = true;
  }
  in.end = translate(in, raw, end) - buffer;
}

}  // namespace

// Opens an input. A named file is opened without waiting, since between the
// search and its turn it may have become a FIFO (whose open would wait for a
// writer) or a device such as /dev/zero (which never ends): only a file that
// is still regular is read. "-" is standard input, whatever it is.
bool open_text_input(TextInput& in, const char* path) {
  int fd;
  struct stat st;
  if (strcmp(path, "-") == 0) {
    // A copy, so that closing the input leaves standard input in place.
    fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0) st = {};
  } else {
    fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0) {
      int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    // O_NONBLOCK changes nothing for the reads of a regular file.
  }
  in.device = st.st_dev;
  in.inode = st.st_ino;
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
  return true;
}

void refill_text(TextInput& in) { refill(in); }

size_t read_piece(TextInput& in, const char** piece) {
  size_t available = text_window(in, piece);
  size_t window = available < kPieceLimit ? available : kPieceLimit;
  const char* lf = static_cast<const char*>(memchr(*piece, '\n', window));
  size_t length = lf ? lf - *piece + 1 : window;
  consume_text(in, length);
  return length;
}

bool close_text_input(TextInput& in) {
  int error = in.read_error;
  if (close(in.fd) != 0 && error == 0) error = errno;
  in.fd = -1;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace varendil
