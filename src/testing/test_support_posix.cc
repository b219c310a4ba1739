// SPDX-License-Identifier: MIT
// The host's part of the test helpers on POSIX: temporary directories,
// files, and runs of varendil through fork and exec with the standard
// streams in files. Windows has its own in test_support_windows.cc.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "testing/test_support_posix.h"

namespace varendil::testing {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string model = std::string(base && *base ? base : "/tmp") + "/varendil-test-XXXXXX";
  std::vector<char> name(model.begin(), model.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) abort();
  path = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string TempDir::operator/(const std::string& name) const { return path + "/" + name; }

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "<missing>";
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void make_directory(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

Started start_varendil(const std::vector<std::string>& args, const RunOptions& options) {
  Started started;
  started.capture = std::make_unique<TempDir>();
  const TempDir& capture = *started.capture;
  std::string out_path = capture / "out", err_path = capture / "err", in_path = capture / "in";
  write_file(in_path, options.input);
  std::string program = VARENDIL_BINARY;
  if (options.as_unprivileged_user) {
    // The build tree may lie where the unprivileged user cannot reach: run
    // a copy from the capture directory.
    chmod(capture.path.c_str(), 0777);
    program = capture / "varendil";
    write_file(program, read_file(VARENDIL_BINARY));
    chmod(program.c_str(), 0755);
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (options.own_session) setsid();
    int in = options.input_fd >= 0 ? options.input_fd : open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(120);
    if (options.as_unprivileged_user && geteuid() == 0) {
      const struct passwd* nobody = getpwnam("nobody");
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        _exit(121);
      }
    }
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  started.pid = pid;
  return started;
}

RunResult finish_varendil(Started& started) {
  int wstatus = 0;
  struct rusage usage = {};
  wait4(started.pid, &wstatus, 0, &usage);
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = read_file(*started.capture / "out");
  result.err = read_file(*started.capture / "err");
  result.max_rss_kb = usage.ru_maxrss;
  started.capture.reset();
  return result;
}

RunResult spawn_varendil(const std::vector<std::string>& args, const RunOptions& options) {
  Started started = start_varendil(args, options);
  return finish_varendil(started);
}

CapturedConsole::CapturedConsole() {
  fflush(stdout);
  fflush(stderr);
  saved_out = dup(STDOUT_FILENO);
  saved_err = dup(STDERR_FILENO);
  int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  close(err);
}

CapturedConsole::~CapturedConsole() {
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
}

std::string CapturedConsole::out() {
  fflush(stdout);
  return read_file(dir / "out");
}

std::string CapturedConsole::err() {
  fflush(stderr);
  return read_file(dir / "err");
}

// The settings are read from the slave side before the fork: once the
// child runs it may already have put the terminal in raw mode, and the test
// would compare the end against those.
PseudoTerminal fork_on_pseudo_terminal(int columns) {
  PseudoTerminal terminal;
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int slave = -1;
  if (openpty(&terminal.master, &slave, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0) {
    return terminal;
  }
  if (tcgetattr(slave, &terminal.before) != 0) {
    close(terminal.master);
    close(slave);
    terminal.master = -1;
    return terminal;
  }
  terminal.pid = fork();
  if (terminal.pid == 0) {
    close(terminal.master);
    if (login_tty(slave) != 0) _exit(119);
    // A job started with & or nohup inherits these ignored; a person at
    // the keyboard has them at their defaults.
    for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP}) signal(signal_number, SIG_DFL);
    return terminal;
  }
  // The parent keeps only the master: once the child has closed the slave,
  // reads there end at once.
  close(slave);
  if (terminal.pid < 0) {
    close(terminal.master);
    terminal.master = -1;
  }
  return terminal;
}

void exec_varendil(std::vector<std::string> args) {
  std::string program = VARENDIL_BINARY;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(122);
}

}  // namespace varendil::testing
