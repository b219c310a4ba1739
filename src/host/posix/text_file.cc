// SPDX-License-Identifier: MIT
#include "host/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace varendil {

namespace {

// A file in TMPDIR (else /tmp) that has no name: O_TMPFILE where the file
// system has it, else one made by mkstemp and unlinked at once. -1, errno
// set, when neither works.
int nameless_file() {
  const char* dir = getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
#ifdef O_TMPFILE
  const int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = std::string(dir) + "/varendil-XXXXXX";
  const int made = mkstemp(name.data());
  if (made < 0) return -1;
  unlink(name.c_str());
  fcntl(made, F_SETFD, FD_CLOEXEC);
  return made;
}

// Writes all of `length` bytes, waiting out interruptions; false, errno
// set, on failure.
bool write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A file that no name leads to is a copy the run made of a pipe (for the
// glyphs' look-ahead or the page count): its time is the run's, not the
// text's, and it has none.
std::string modification_time_text(const TextInput& in) {
  struct stat st;
  if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) return {};
  tzset();
  struct tm local;
  if (!localtime_r(&st.st_mtime, &local)) return {};
  char text[32];
  const size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, n);
}

int64_t text_position(const TextInput& in) {
  struct stat st;
  if (in.rest_fd >= 0) return -1;  // its rest is in a pipe
  if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t at = lseek(in.fd, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

bool read_again_from(TextInput& in, int64_t position) {
  if (lseek(in.fd, static_cast<off_t>(position), SEEK_SET) < 0) return false;
  start_text(in, in.fd);
  return true;
}

int64_t text_file_size(const TextInput& in) {
  struct stat st;
  if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

size_t read_text_part(const TextInput& in, int64_t offset, char* to, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(in.fd, to + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The copy is made with the host's read, so that it holds the bytes as
// they came, before the text-mode rules; those act when the copy is read.
bool spool_text_input(TextInput& in) {
  const int copy = nameless_file();
  if (copy < 0) return false;
  static char block[64 * 1024];
  for (;;) {
    const size_t n = read_text_block(in, block, sizeof block);
    if (n == 0 && go_on_with_rest(in)) continue;
    if (n == 0) break;
    if (!write_all(copy, block, n)) {
      const int error = errno;
      close(copy);
      errno = error;
      return false;
    }
  }
  if (lseek(copy, 0, SEEK_SET) < 0) {
    const int error = errno;
    close(copy);
    errno = error;
    return false;
  }
  const int read_error = in.read_error;
  close(in.fd);
  start_text(in, copy);
  in.read_error = read_error;
  return true;
}

}  // namespace varendil
