// SPDX-License-Identifier: MIT
#include "text/text_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/standard_input.h"

namespace varendil {

// Reads what the file has, up to `room` bytes, waiting out interruptions.
size_t read_text_block(TextInput& in, char* at, size_t room) {
  for (;;) {
    ssize_t n = read(in.fd, at, room);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      in.read_error = errno;
      return 0;
    }
    // Standard input may have been left non-blocking by whoever set it up:
    // wait for its text rather than take the wait for an error.
    if (errno != EINTR) {
      struct pollfd p = {in.fd, POLLIN, 0};
      poll(&p, 1, -1);
    }
  }
}

bool text_may_wait(const TextInput& in) {
  struct stat st;
  return fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode);
}

// Asks without waiting whether a read would find bytes (or the end).
bool text_would_wait(const TextInput& in) {
  struct pollfd p = {in.fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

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
  start_text(in, fd);
  // Standard input read ahead in part goes on with the rest of its pipe.
  const int rest = strcmp(path, "-") == 0 ? static_cast<int>(standard_input_rest()) : -1;
  in.rest_fd = rest >= 0 ? fcntl(rest, F_DUPFD_CLOEXEC, 0) : -1;
  if (rest >= 0 && in.rest_fd < 0) {
    const int error = errno;
    close(fd);
    in.fd = -1;
    errno = error;
    return false;
  }
  return true;
}

bool go_on_with_rest(TextInput& in) {
  if (in.rest_fd < 0 || in.read_error != 0) return false;
  close(in.fd);  // the kept part, read to its end
  in.fd = in.rest_fd;
  in.rest_fd = -1;
  in.may_wait = text_may_wait(in);
  return true;
}

bool close_text_input(TextInput& in) {
  int error = in.read_error;
  if (close(in.fd) != 0 && error == 0) error = errno;
  in.fd = -1;
  if (in.rest_fd >= 0) close(in.rest_fd);
  in.rest_fd = -1;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace varendil
