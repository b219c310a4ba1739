// SPDX-License-Identifier: MIT
#include "io/output_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace varendil {

namespace {

// How far ahead a file's disk space is preallocated at a time.
constexpr int64_t kPreallocateStep = 8 * 1024 * 1024;

// A regular file opened by name is not written where it stands: the stream
// goes to a new file beside it, which takes its place by one rename once
// the stream is complete and closed. Until then the old file stays whole,
// whatever ends the run. What that needs, for the one destination of a run:
struct Replacement {
  /// The destination itself, held open and locked for the run, or -1.
  int held_fd = -1;
  /// What the rename replaces: the name, or a symbolic link's target.
  std::string target;
  /// The destination's mode and owner, which the new file takes.
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  /// Written in place all the same: a file with more than one name (a new
  /// file would part them), or one whose name no longer leads to it.
  bool in_place = false;
};
Replacement replacement;

// The new file while it exists, for the handlers that remove it when the
// run ends before the rename: its name (kept for the whole run, so that a
// handler never sees it change) and whether it is there.
char* new_file_name = nullptr;
volatile sig_atomic_t new_file_exists = 0;

// The signals that end a process by default and that a process may catch.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE,
                                  SIGALRM, SIGXCPU, SIGUSR1, SIGUSR2};

void remove_new_file() {
  if (new_file_exists) {
    unlink(new_file_name);
    new_file_exists = 0;
  }
}

// A signal that ends the run: the new file goes, then the signal takes its
// usual effect. A handler that the keyboard installs while a key is read
// comes and goes before any new file exists.
void on_ending_signal(int signal_number) {
  int saved = errno;
  remove_new_file();
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as the handler returns
  errno = saved;
}

// Installs the handlers once, and the exit hook: a signal the caller chose
// to ignore stays ignored.
void remove_new_file_on_every_end() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  atexit(remove_new_file);
  for (int signal_number : kEndingSignals) {
    struct sigaction previous;
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

// Holds off every signal while a new file comes into being or takes the
// old one's place, so that a handler sees it either there or gone.
struct SignalsHeld {
  sigset_t before;
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// The new file's name: beside the target, hidden, the target's name with
// ".varendil-" and six random characters after it (cut so that the whole
// fits in a name of 255 bytes).
std::string new_file_template(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  constexpr size_t kLongestName = 255 - sizeof(".varendil-XXXXXX");
  if (name.size() > kLongestName) name.resize(kLongestName);
  return folder + "." + name + ".varendil-XXXXXX";
}

// Whether a new file could not be made for a reason of the folder's (no
// write permission, a read-only or odd file system, a name too long): the
// stream then goes into the destination itself, as it always did. Any
// other failure (a full disk, no descriptor left) fails the stream and
// leaves the old file as it was.
bool folder_allows_no_new_file(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG ||
         error == EINVAL || error == EEXIST || error == ENOTSUP;
}

// Starts the new file that will replace the destination and makes `out`
// write to it. Returns 0 when it did; -1 when the stream goes into the
// destination itself (a folder that allows no new file, an owner that the
// new file cannot be given, a file of several names); else the errno that
// fails the stream.
int start_new_file(OutputStream& out) {
  if (replacement.in_place) return -1;
  std::string name = new_file_template(replacement.target);
  free(new_file_name);
  new_file_name = strdup(name.c_str());
  if (!new_file_name) return ENOMEM;
  remove_new_file_on_every_end();
  int fd;
  {
    SignalsHeld held;
    fd = mkostemp(new_file_name, O_CLOEXEC);
    if (fd < 0) return folder_allows_no_new_file(errno) ? -1 : errno;
    new_file_exists = 1;
  }
  // The new file is the old one's in all but its text: mode and owner.
  struct stat st;
  bool taken = fstat(fd, &st) == 0;
  if (taken && (st.st_uid != replacement.owner || st.st_gid != replacement.group)) {
    taken = fchown(fd, replacement.owner, replacement.group) == 0;
  }
  taken = taken && fchmod(fd, replacement.mode) == 0;
  if (!taken) {
    SignalsHeld held;
    close(fd);
    remove_new_file();
    return -1;
  }
  out.fd = fd;
  return 0;
}

// Puts the new file in the destination's place, or removes it after a
// failure (`error`, 0 for none). Returns the error, or the rename's.
int finish_new_file(int error) {
  {
    SignalsHeld held;
    if (error == 0 && rename(new_file_name, replacement.target.c_str()) != 0) error = errno;
    if (error == 0) new_file_exists = 0;
    remove_new_file();
  }
  return error;
}

// What the first bytes of the regular file `name`, which is open as
// `opened`, say about it: whether it already holds one of our documents.
enum class Head { ours, other, unreadable };
Head read_head(const char* name, const struct stat& opened, DocumentSignatures ours) {
  int fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Head::unreadable;
  struct stat st;
  std::string head(longest_signature(ours), '\0');
  bool same = fstat(fd, &st) == 0 && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino;
  ssize_t n;
  do {
    n = pread(fd, head.data(), head.size(), 0);
  } while (n < 0 && errno == EINTR);
  int saved = errno;
  close(fd);
  if (!same) return Head::other;
  if (n < 0) {
    errno = saved;
    return Head::unreadable;
  }
  head.resize(static_cast<size_t>(n));
  return begins_with_one_of(head, ours) ? Head::ours : Head::other;
}

// Whether a write to `fd` that failed with `error` is to be made again: it
// was interrupted, or the descriptor is non-blocking and momentarily full
// (then once it takes more).
bool write_again(int fd, int error) {
  if (error == EINTR) return true;
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  struct pollfd p = {fd, POLLOUT, 0};
  poll(&p, 1, -1);
  return true;
}

// Writes all `length` bytes to `fd`, waiting out interruptions and a
// non-blocking descriptor that is momentarily full. Returns 0 or the errno.
int write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (write_again(fd, errno)) continue;
      return errno;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// Writes all the bytes of the `count` buffers at `iov` to `fd`, in order,
// as write_all does; `iov` is used up. Returns 0 or the errno.
int write_all_gathered(int fd, struct iovec* iov, size_t count) {
  size_t first = 0;
  while (first < count && iov[first].iov_len == 0) ++first;
  while (first < count) {
    const ssize_t n = writev(fd, iov + first, static_cast<int>(count - first));
    if (n < 0) {
      if (write_again(fd, errno)) continue;
      return errno;
    }
    for (auto left = static_cast<size_t>(n); left > 0;) {
      const size_t step = left < iov[first].iov_len ? left : iov[first].iov_len;
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + step;
      iov[first].iov_len -= step;
      left -= step;
      if (iov[first].iov_len == 0) ++first;
    }
    while (first < count && iov[first].iov_len == 0) ++first;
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

// The name that a rename over `name` must replace: `name` itself, or for a
// symbolic link the file it leads to, so that the link stays. Empty when
// that is not the file that `opened` describes.
std::string replaced_name(const char* name, const struct stat& opened) {
  struct stat link;
  if (lstat(name, &link) != 0) return "";
  std::string target = name;
  if (S_ISLNK(link.st_mode)) {
    char* resolved = realpath(name, nullptr);
    if (!resolved) return "";
    target = resolved;
    free(resolved);
  }
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || st.st_dev != opened.st_dev || st.st_ino != opened.st_ino) {
    return "";
  }
  return target;
}

}  // namespace

namespace {

// What comes before a write of `length` bytes (the new file's start, the
// preallocation, as write_through says); false when there is none to make.
bool ready_to_write(OutputStream& out, size_t length, bool last) {
  if (out.error != 0 || length == 0) return false;
  if (out.empty_before_first_write) {
    out.empty_before_first_write = false;
    const int started = start_new_file(out);
    if (started > 0) {
      out.error = started;
      return false;
    }
    if (started < 0 && ftruncate(out.fd, 0) != 0) {
      out.error = errno;
      return false;
    }
  }
  if (out.preallocates && (!last || out.preallocated_to > 0)) preallocate(out, length);
  return true;
}

}  // namespace

// Writes `length` bytes at `data` to the destination, and remembers the
// first failure. The first bytes start the new file that replaces a
// regular file, or else empty the destination in place, so that a run that
// ends before writing anything leaves it whole. The last write of a stream
// preallocates only where the file is preallocated already: a small file
// is written in one go and needs none, but a large one whose end lay past
// the last step would leave an unallocated tail, which makes the file
// system write the whole file back inside the close.
void write_through(OutputStream& out, const char* data, size_t length, bool last) {
  if (!ready_to_write(out, length, last)) return;
  out.error = write_all(out.fd, data, length);
  out.written += static_cast<int64_t>(length);
}

// The space preallocated goes with the bytes.
void empty_destination(OutputStream& out) {
  if (out.error == 0 && (ftruncate(out.fd, 0) != 0 || lseek(out.fd, 0, SEEK_SET) != 0)) out.error = errno;
}

// A writev at a time, of as many pieces as it takes.
void write_through_gathered(OutputStream& out, const std::string_view* pieces, size_t count) {
  constexpr size_t kBatch = 16;
  for (size_t from = 0; from < count; from += kBatch) {
    struct iovec iov[kBatch];
    const size_t n = count - from < kBatch ? count - from : kBatch;
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
      iov[i].iov_base = const_cast<char*>(pieces[from + i].data());
      iov[i].iov_len = pieces[from + i].size();
      total += pieces[from + i].size();
    }
    if (!ready_to_write(out, total, false)) return;
    out.error = write_all_gathered(out.fd, iov, n);
    out.written += static_cast<int64_t>(total);
  }
}

OpenOutcome open_output(OutputStream& out, const char* name, DocumentSignatures ours) {
  // A write past the file size limit fails (EFBIG) and the run ends as for
  // a full disk, cleaning up, instead of being killed.
  signal(SIGXFSZ, SIG_IGN);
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
  // A printer is a character device; a disk, a partition or a loop device
  // is a block device, and writing it would overwrite its data.
  if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) &&
      !S_ISSOCK(st.st_mode)) {
    return give_up(OpenOutcome::refused_not_printer_or_file);
  }
  const bool named_file = !standard_output && S_ISREG(st.st_mode);
  // Two runs on one file would interleave their streams. The lock goes with
  // the descriptor that this run opened: it lasts until the close, or until
  // the process ends. Standard output is shared with whoever opened it, so
  // a lock there would outlive the run. A file system that cannot lock at
  // all is written unlocked.
  if (named_file && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return give_up(OpenOutcome::locked_by_another_run);
  }
  if (named_file && st.st_size > 0) {
    switch (read_head(name, st, ours)) {
      case Head::ours:
        break;
      case Head::other:
        return give_up(OpenOutcome::refused_not_ours);
      case Head::unreadable:
        return give_up(OpenOutcome::unreadable_for_check);
    }
  }
  start_output(out, fd);
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.is_regular_file = S_ISREG(st.st_mode);
  // The file is replaced by the first write (see write_through).
  out.empty_before_first_write = named_file;
  out.may_start_again = named_file;
  out.preallocates = named_file;
  replacement = Replacement{};
  if (named_file) {
    replacement.target = replaced_name(name, st);
    replacement.held_fd = fd;
    replacement.mode = st.st_mode & 07777;
    replacement.owner = st.st_uid;
    replacement.group = st.st_gid;
    replacement.in_place = st.st_nlink > 1 || replacement.target.empty();
  }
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

bool abandon_output(OutputStream& out) {
  end_writes(out);
  const bool replacing = replacement.held_fd >= 0 && out.fd != replacement.held_fd;
  if (!replacing && !out.empty_before_first_write) return close_output(out);
  // Nothing of the stream reaches the destination: the new file goes, or
  // was never started.
  out.used = 0;
  close(out.fd);
  if (replacing) {
    finish_new_file(ECANCELED);
    close(replacement.held_fd);
  }
  replacement.held_fd = -1;
  out.fd = -1;
  return true;
}

bool close_output(OutputStream& out) {
  end_writes(out);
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
  const bool replacing = replacement.held_fd >= 0 && out.fd != replacement.held_fd;
  if (close(out.fd) != 0 && error == 0) error = errno;
  if (replacing) {
    error = finish_new_file(error);
    // The destination itself, and with it the run's lock, goes last.
    close(replacement.held_fd);
  }
  replacement.held_fd = -1;
  out.fd = -1;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace varendil
