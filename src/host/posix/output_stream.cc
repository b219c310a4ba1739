// SPDX-License-Identifier: MIT
#include "io/output_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varendil {

namespace {

// How far ahead a file's disk space is preallocated at a time.
constexpr int64_t kPreallocateStep = 8 * 1024 * 1024;

// Reads the first two bytes of the regular file `name`, which `fd` holds
// open for writing, to see whether it already holds PostScript. A file that
// cannot be read, or that turns out to be another file, counts as not.
bool begins_with_postscript(const char* name, const struct stat& opened) {
  int fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  char head[2] = {0, 0};
  bool same = fstat(fd, &st) == 0 && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino;
  ssize_t n;
  do {
    n = pread(fd, head, 2, 0);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return same && n == 2 && head[0] == '%' && head[1] == '!';
}

// Writes all `length` bytes to `fd`, waiting out interruptions and a
// non-blocking descriptor that is momentarily full. Returns 0 or the errno.
int write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, -1);
        continue;
      }
      return errno;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// Preallocates the file's disk space ahead of a write of `length` bytes,
// a step at a time, so that the file system allocates them in large extents rather
// than page by page as the pages arrive. This only saves work: a file
// system that cannot preallocate (or a disk too full to) does without.
void preallocate(OutputStream& out, size_t length) {
#ifdef FALLOC_FL_KEEP_SIZE
  const int64_t end = out.written + static_cast<int64_t>(length);
  while (out.preallocates && out.preallocated_to < end) {
    if (fallocate(out.fd, FALLOC_FL_KEEP_SIZE, out.preallocated_to, kPreallocateStep) != 0) {
      out.preallocates = false;
    } else {
      out.preallocated_to += kPreallocateStep;
    }
  }
#else
  (void)out;
  (void)length;
#endif
}

}  // namespace

// Writes `length` bytes at `data` to the destination, and remembers the
// first failure. The first bytes empty a file that held an earlier stream,
// so that a run that ends before writing anything leaves it whole. The last
// write of a stream preallocates nothing: a small file is written in one go
// and needs no preallocation.
void write_through(OutputStream& out, const char* data, size_t length, bool last) {
  if (out.error != 0 || length == 0) return;
  if (out.empty_before_first_write) {
    out.empty_before_first_write = false;
    if (ftruncate(out.fd, 0) != 0) {
      out.error = errno;
      return;
    }
  }
  if (out.preallocates && !last) preallocate(out, length);
  out.error = write_all(out.fd, data, length);
  out.written += static_cast<int64_t>(length);
}

OpenOutcome open_output(OutputStream& out, const char* name) {
  const bool standard_output = strcmp(name, "-") == 0;
  int fd = STDOUT_FILENO;
  if (!standard_output) {
    // No O_TRUNC: the file is emptied only once it is known to be ours, and
    // only when the first byte of the new stream is written.
    fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return OpenOutcome::failed;
  }
  // Gives up the descriptor that was opened here, keeping errno.
  auto give_up = [&](OpenOutcome outcome) {
    int saved = errno;
    if (!standard_output) close(fd);
    errno = saved;
    return outcome;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return give_up(OpenOutcome::failed);
  // Two runs on one file would interleave their streams. The lock goes with
  // the descriptor: it lasts until the close, or until the process ends. A
  // file system that cannot lock at all is written unlocked.
  if (S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return give_up(OpenOutcome::locked_by_another_run);
  }
  bool holds_a_stream = false;
  if (!standard_output && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (!begins_with_postscript(name, st)) return give_up(OpenOutcome::refused_not_postscript);
    holds_a_stream = true;
  }
  start_output(out, fd);
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.is_regular_file = S_ISREG(st.st_mode);
  out.empty_before_first_write = holds_a_stream;
  out.preallocates = out.is_regular_file && !standard_output;
  return OpenOutcome::opened;
}

bool is_destination(const OutputStream& out, const char* path) {
  struct stat st;
  int found = strcmp(path, "-") == 0 ? fstat(STDIN_FILENO, &st) : stat(path, &st);
  return found == 0 && S_ISREG(st.st_mode) && st.st_dev == out.device && st.st_ino == out.inode;
}

bool is_standard_output(const char* path) {
  struct stat named, standard;
  return stat(path, &named) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
         named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
}

bool close_output(OutputStream& out) {
  write_through(out, out.buffer.get(), out.used, true);
  out.used = 0;
  if (out.preallocated_to > 0) {
    // Give back the preallocated blocks past the file's end. The file keeps its
    // size; should this fail, they stay allocated and nothing else changes.
    struct stat st;
    if (fstat(out.fd, &st) == 0 && ftruncate(out.fd, st.st_size) != 0) {
      // Nothing is lost: the blocks go when the file is next emptied.
    }
  }
  int error = out.error;
  if (close(out.fd) != 0 && error == 0) error = errno;
  out.fd = -1;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace varendil
