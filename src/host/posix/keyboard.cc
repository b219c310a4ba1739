// SPDX-License-Identifier: MIT
#include "host/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace varendil {

namespace {

// What the signal handlers need, set while the terminal is in raw mode.
int raw_fd = -1;
struct termios saved_mode;
struct termios raw_mode;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_ending[4];
struct sigaction previous_stop;
struct sigaction previous_continue;

// Set when the process goes on after a stop: what was on the screen may be
// gone, and the next wait for a key reports it.
volatile sig_atomic_t resumed = 0;

// A signal that ends the process: give the terminal back, then let the
// signal take its usual effect.
void on_ending_signal(int signal_number) {
  tcsetattr(raw_fd, TCSANOW, &saved_mode);
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as the handler returns
}

// Ctrl+Z: give the terminal back and stop; on continuing, take raw mode
// again and go on waiting for the key.
void on_stop_signal(int) {
  int saved_errno = errno;
  tcsetattr(raw_fd, TCSANOW, &saved_mode);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  struct sigaction again = {};
  again.sa_handler = on_stop_signal;
  sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &again, nullptr);
  tcsetattr(raw_fd, TCSANOW, &raw_mode);
  resumed = 1;
  errno = saved_errno;
}

// A continue after a stop that the program did not see (SIGSTOP).
void on_continue(int) {
  int saved_errno = errno;
  tcsetattr(raw_fd, TCSANOW, &raw_mode);
  resumed = 1;
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, nullptr, previous);
  // A signal the caller chose to ignore stays ignored.
  if (previous->sa_handler == SIG_IGN) return;
  sigaction(signal_number, &action, nullptr);
}

// Reads one byte from the terminal, waiting at most `wait_ms`. A wait for
// the first byte of a key is broken off when the process was continued
// after a stop; the stop and continue signals are let in only while poll
// waits, so that a continue is never missed between the look and the wait.
int next_terminal_byte(void* context, int wait_ms) {
  int fd = *static_cast<int*>(context);
  sigset_t held, waiting;
  sigemptyset(&held);
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &waiting);
  int result = kByteSourceFailed;
  for (;;) {
    if (wait_ms < 0 && resumed) {
      resumed = 0;
      result = kByteSourceResumed;
      break;
    }
    struct pollfd p = {fd, POLLIN, 0};
    struct timespec limit = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    int ready = ppoll(&p, 1, wait_ms < 0 ? nullptr : &limit, &waiting);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      result = kNoByte;
      break;
    }
    unsigned char byte;
    ssize_t n = read(fd, &byte, 1);
    if (n == 1) {
      result = byte;
      break;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;
  }
  int saved_errno = errno;
  sigprocmask(SIG_SETMASK, &waiting, nullptr);
  errno = saved_errno;
  return result;
}

}  // namespace

int open_terminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

bool open_keyboard(Keyboard& keyboard) {
  if (keyboard.fd >= 0) return true;
  int fd = open_terminal();
  if (fd < 0) return false;
  if (tcgetattr(fd, &keyboard.saved) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  keyboard.fd = fd;
  cc_t erase = keyboard.saved.c_cc[VERASE];
  keyboard.decoder.erase = erase == _POSIX_VDISABLE ? 127 : erase;
  return true;
}

void enter_raw_keys(Keyboard& keyboard) {
  if (keyboard.raw) return;
  saved_mode = keyboard.saved;
  raw_mode = keyboard.saved;
  raw_mode.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  raw_mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP);
  raw_mode.c_cc[VMIN] = 1;
  raw_mode.c_cc[VTIME] = 0;
  raw_fd = keyboard.fd;
  resumed = 0;
  for (int i = 0; i < 4; ++i) install(kEndingSignals[i], on_ending_signal, &previous_ending[i]);
  install(SIGTSTP, on_stop_signal, &previous_stop);
  install(SIGCONT, on_continue, &previous_continue);
  tcsetattr(keyboard.fd, TCSANOW, &raw_mode);
  keyboard.raw = true;
}

// Gives the terminal its settings back and the signals their old handlers.
// The stop and continue signals are held meanwhile: their handlers switch
// raw mode on again, and one run between the settings and the handlers
// would leave the terminal raw after the program ends. A signal held here
// takes its old effect once let in. (No test: the window is a few
// instructions wide and cannot be hit on purpose.)
void leave_raw_keys(Keyboard& keyboard) {
  if (!keyboard.raw) return;
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &before);
  sigaction(SIGTSTP, &previous_stop, nullptr);
  sigaction(SIGCONT, &previous_continue, nullptr);
  tcsetattr(keyboard.fd, TCSANOW, &keyboard.saved);
  for (int i = 0; i < 4; ++i) sigaction(kEndingSignals[i], &previous_ending[i], nullptr);
  keyboard.raw = false;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

int read_key(Keyboard& keyboard) {
  ByteSource bytes = {next_terminal_byte, &keyboard.fd};
  return decode_key(keyboard.decoder, bytes);
}

int terminal_columns(const Keyboard& keyboard) {
  struct winsize size = {};
  if (keyboard.fd < 0 || ioctl(keyboard.fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace varendil
