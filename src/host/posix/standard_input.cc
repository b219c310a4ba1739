// SPDX-License-Identifier: MIT
#include "host/standard_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace varendil {

namespace {

off_t g_start = 0;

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

}  // namespace

SecondReading ready_standard_input_for_second_reading() {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    g_start = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (g_start >= 0) return SecondReading::ready;
  }
  const int spool = anonymous_file();
  if (spool < 0) return SecondReading::not_kept;
  std::vector<char> block(128 * 1024);
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Left non-blocking by whoever set it up: wait for its text.
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        poll(&p, 1, -1);
        continue;
      }
      const int error = errno;
      close(spool);
      errno = error;
      return SecondReading::lost;
    }
    if (!write_all(spool, block.data(), static_cast<size_t>(n))) {
      const int error = errno;
      close(spool);
      errno = error;
      return SecondReading::lost;
    }
  }
  if (dup2(spool, STDIN_FILENO) < 0) {
    const int error = errno;
    close(spool);
    errno = error;
    return SecondReading::lost;
  }
  close(spool);
  g_start = 0;
  lseek(STDIN_FILENO, 0, SEEK_SET);
  return SecondReading::ready;
}

void rewind_standard_input() { lseek(STDIN_FILENO, g_start, SEEK_SET); }

}  // namespace varendil
