// SPDX-License-Identifier: MIT
#include "host/standard_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace varendil {

namespace {

off_t g_start = 0;
int g_rest = -1;

// A temporary file in $TMPDIR (else /tmp) whose name is removed at once.
int anonymous_file() {
  const char* folder = getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/varendil-input-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

// Writes all of `n` bytes; false, with errno, when it cannot.
bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      return false;
    }
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// Whether a read of `fd` would wait for its bytes (its end or an error
// does not wait): when none come within what is left of `waited`, the
// time the whole copy may spend waiting (in microseconds, counted down),
// the producer is a slow one.
bool would_wait(int fd, int64_t& waited) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready != 0) return false;
  while (waited > 0) {
    struct timespec from, to;
    clock_gettime(CLOCK_MONOTONIC, &from);
    ready = poll(&p, 1, static_cast<int>((waited + 999) / 1000));
    clock_gettime(CLOCK_MONOTONIC, &to);
    waited -= (to.tv_sec - from.tv_sec) * 1000000 + (to.tv_nsec - from.tv_nsec) / 1000;
    if (ready > 0 || (ready < 0 && errno != EINTR)) return false;
  }
  return true;
}

}  // namespace

// The copy takes what the input has ready; from a slow producer that is
// the part before its first pause, and the pipe itself (a copy of its
// descriptor) is kept for the rest.
SecondReading ready_standard_input_for_second_reading() {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    g_start = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (g_start >= 0) return SecondReading::ready;
  }
  const int spool = anonymous_file();
  if (spool < 0) return SecondReading::not_kept;
  const int rest = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (rest < 0) {
    const int error = errno;
    close(spool);
    errno = error;
    return SecondReading::not_kept;
  }
  auto lost = [&] {
    const int error = errno;
    close(spool);
    close(rest);
    errno = error;
    return SecondReading::lost;
  };
  std::vector<char> block(128 * 1024);
  bool ended = false;
  int64_t waited = int64_t{kProducerPausesMs} * 1000;
  while (!would_wait(STDIN_FILENO, waited)) {
    const ssize_t n = read(STDIN_FILENO, block.data(), block.size());
    if (n == 0) {
      ended = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      // Left non-blocking by whoever set it up: it would wait.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return lost();
    }
    if (!write_all(spool, block.data(), static_cast<size_t>(n))) return lost();
  }
  if (dup2(spool, STDIN_FILENO) < 0) return lost();
  close(spool);
  if (ended) {
    close(rest);
  } else {
    g_rest = rest;
  }
  g_start = 0;
  lseek(STDIN_FILENO, 0, SEEK_SET);
  return SecondReading::ready;
}

intptr_t standard_input_rest() { return g_rest; }

void rewind_standard_input() { lseek(STDIN_FILENO, g_start, SEEK_SET); }

}  // namespace varendil
