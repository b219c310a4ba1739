// SPDX-License-Identifier: MIT
#include "cups/print_server_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace varendil {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

namespace {

// make_server_folder links this folder's contents into the test server's own ServerBin instead of
// pointing cupsd at it, so single filters can be swapped there.
constexpr char kSystemServerBin[] = "/usr/lib/cups";
// An installed PPD file, handed to lpadmin with -P; the PostScript model below is a driver name
// that cupsd resolves itself, so it goes with -m.
constexpr char kPdfPrinter[] = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
constexpr char kPostScriptPrinter[] = "drv:///sample.drv/generic.ppd";

// A port on the loopback address that is free now: the system picks it.
// cupsd binds it a moment later; start_print_server tries again when
// another process took it in between.
int free_port() {
  // Returns 0 when any step fails, which start_print_server takes as a reason to give up.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The port is still 0 from the zeroed address, which asks the kernel for an unused one;
  // getsockname then reads back which it chose.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // The socket must be closed before cupsd starts, or it would hold the very port that cupsd is to
  // bind.
  close(s);
  return port;
}

// Needs server.port set, and is written again for each attempt because the port changes.
void write_server_conf(const PrintServer& server) {
  // Everyone on the loopback address may do everything: the server is the
  // test's alone, and it listens nowhere else. The log is never rotated, so
  // that every job's lines stay in one file.
  write_file(server.dir / "conf/cupsd.conf",
             "Listen 127.0.0.1:" + std::to_string(server.port) + "\n"
             "LogLevel debug\n"
             "MaxLogSize 0\n"
             "Browsing No\n"
             "WebInterface No\n"
             "DefaultAuthType None\n"
             "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
             "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow 127.0.0.1\n"
             "  </Limit>\n</Policy>\n");
}

}  // namespace

std::string PrintServer::address() const { return "127.0.0.1:" + std::to_string(port); }

std::string PrintServer::log() const {
  return "cupsd's log:\n" + read_file(dir / "log/error_log") + "\ncupsd's output:\n" +
         read_file(dir / "log/cupsd.out");
}

// Inside single quotes the shell expands nothing, so only the single quote itself needs care: it
// closes the quoting, adds an escaped quote and opens it again. it's becomes 'it'\''s', and an
// empty text becomes '', still one argument.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Returns the command's exit status, or -1 when no shell could be started or it was ended by a
// signal. output holds both streams mixed.
int run_command(const std::string& command, std::string& output) {
  output.clear();
  // The leading exec redirects the shell itself, so every part of a compound command inherits it
  // and none can wait for input from the terminal.
  FILE* pipe = popen(("exec 2>&1 </dev/null; " + command).c_str(), "r");
  if (pipe == nullptr) return -1;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0) output.append(block, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_print_server() {
  for (const char* program : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/lpstat"}) {
    if (access(program, X_OK) != 0) return false;
  }
  return true;
}

// The server runs its filters as the user lp: every folder on the way to
// them and to the spool must let others in.
bool make_server_folder(PrintServer& server) {
  const std::string& root = server.dir.path;
  std::error_code error;
  for (const char* folder : {"conf/ppd", "bin/filter", "spool/tmp", "cache", "state", "log", "out"}) {
    fs::create_directories(root + "/" + folder, error);
    if (error) return false;
  }
  // chmod sets the modes exactly, whatever umask narrowed at creation. The temporary folder is
  // open to all users, with the sticky bit so that they can't remove each other's files.
  chmod(root.c_str(), 0755);
  chmod((root + "/spool/tmp").c_str(), 01777);
  // The system's backends and helpers; its filters one by one, so that the
  // VARENDIL filters just built stand beside them.
  for (const char* folder : {"backend", "daemon", "cgi-bin", "monitor", "notifier", "driver"}) {
    // Results of the linking are not checked, unlike those of the folders above and the copies
    // below: a link can be made even when its target does not exist.
    fs::create_directory_symlink(std::string(kSystemServerBin) + "/" + folder, root + "/bin/" + folder,
                                 error);
  }
  for (const auto& filter : fs::directory_iterator(std::string(kSystemServerBin) + "/filter", error)) {
    fs::create_symlink(filter.path(), root + "/bin/filter/" + filter.path().filename().string(), error);
  }
  for (const char* built : {VARENDIL_FILTER_PDF, VARENDIL_FILTER_PS}) {
    // A copy, not a link: the user lp may have no way into the build folder.
    const std::string copy = root + "/bin/filter/" + fs::path(built).filename().string();
    // An installed filter of the same name was linked just above. remove takes away the link, not
    // its target; without it copy_file would fail on the existing name.
    fs::remove(copy, error);
    if (!fs::copy_file(built, copy, error)) return false;
    chmod(copy.c_str(), 0755);
  }
  // The server root holds the .convs as the package installs it.
  if (!fs::copy_file(VARENDIL_CONVS, root + "/conf/varendil.convs", error)) return false;
  server.files_conf = root + "/conf/cups-files.conf";
  // Every path cupsd writes to lies under the test's folder. FileDevice lets queues print to file:
  // addresses, which add_queue relies on.
  write_file(server.files_conf, "ServerRoot " + root + "/conf\n"
                                "ServerBin " + root + "/bin\n"
                                "RequestRoot " + root + "/spool\n"
                                "TempDir " + root + "/spool/tmp\n"
                                "CacheDir " + root + "/cache\n"
                                "StateDir " + root + "/state\n"
                                "ErrorLog " + root + "/log/error_log\n"
                                "AccessLog " + root + "/log/access_log\n"
                                "PageLog " + root + "/log/page_log\n"
                                "FileDevice Yes\n");
  return true;
}

// The folder is made once; each of up to five attempts then takes a new port, writes the
// configuration and starts cupsd. True means that lpstat has reached the server, not merely that
// the process was started.
bool start_print_server(PrintServer& server) {
  if (!make_server_folder(server)) return false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    server.port = free_port();
    if (server.port == 0) return false;
    write_server_conf(server);
    const std::string out = server.dir / "log/cupsd.out";
    const std::string conf = server.dir / "conf/cupsd.conf";
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      // Its own process group, away from the terminal's signals; ended with
      // the test, even when the test dies before it can stop it.
      setpgid(0, 0);
      // Set in the child because fork does not pass this setting on; it stays in force across
      // execl.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = open("/dev/null", O_RDONLY);
      // Appending keeps the output of earlier attempts, so PrintServer::log can show why each one
      // failed.
      const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(null, 0);
      dup2(log, 1);
      dup2(log, 2);
      // With -f cupsd stays in the foreground, so the forked pid is the server's own and waitpid
      // can see it end.
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", server.files_conf.c_str(),
            static_cast<char*>(nullptr));
      // _exit skips the exit handlers and buffered output that the child inherited from the test
      // process.
      _exit(127);
    }
    server.pid = pid;
    std::string answer;
    for (int wait = 0; wait < 200; ++wait) {
      int status;
      // An early end, such as on a port already taken, is noticed here without blocking. The
      // process is now reaped and its pid may be reused, so it is forgotten before
      // stop_print_server could signal it.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        server.pid = -1;
        break;
      }
      if (run_command("lpstat -h " + server.address() + " -r", answer) == 0 &&
          answer.find("is running") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop_print_server(server);
  }
  return false;
}

// Asks with SIGTERM, allows about 5 s (100 waits of 50 ms), then kills. The pid becomes -1 either
// way, so a second call does nothing.
void stop_print_server(PrintServer& server) {
  if (server.pid <= 0) return;
  kill(server.pid, SIGTERM);
  for (int wait = 0; wait < 100; ++wait) {
    int status;
    if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
      server.pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(server.pid, SIGKILL);
  waitpid(server.pid, nullptr, 0);
  server.pid = -1;
}

// The name goes into the command unquoted and must be a plain word. It also names the output file:
// queue pdfq prints to out/pdfq, where read_printed looks. After -p, -E enables the queue and
// makes it accept jobs.
bool add_queue(PrintServer& server, const std::string& name, QueueKind kind) {
  const std::string model =
      kind == QueueKind::pdf ? std::string("-P ") + kPdfPrinter : std::string("-m ") + kPostScriptPrinter;
  std::string output;
  const int status = run_command("lpadmin -h " + server.address() + " -p " + name + " -E -v file://" +
                                     server.dir.path + "/out/" + name + " " + model +
                                     " -o PageSize=A4",
                                 output);
  if (status != 0) ADD_FAILURE() << "lpadmin: " << output;
  return status == 0;
}

// Returns the job's number for wait_for_job and job_log, or -1 when lp fails or its answer doesn't
// name the queue.
int print(PrintServer& server, const std::string& queue, const std::string& file,
          const std::vector<std::string>& options) {
  std::string command = "lp -h " + server.address() + " -d " + queue;
  for (const std::string& option : options) command += " -o " + shell_quoted(option);
  command += " " + shell_quoted(file);
  std::string output;
  if (run_command(command, output) != 0) {
    ADD_FAILURE() << command << ": " << output;
    return -1;
  }
  // "request id is pdfq-3 (1 file(s))"
  const size_t at = output.find(queue + "-");
  if (at == std::string::npos) return -1;
  // For queue pdfq the match is at 14, so reading starts at 14 + 4 + 1 = 19, the "3"; atoi stops
  // at the blank after it.
  return atoi(output.c_str() + at + queue.size() + 1);
}

std::string job_log(const PrintServer& server, int job) {
  // The closing bracket keeps job 1 from matching the lines of job 12.
  const std::string tag = "[Job " + std::to_string(job) + "] ";
  const std::string all = read_file(server.dir / "log/error_log");
  std::string lines;
  size_t begin = 0;
  while (begin < all.size()) {
    size_t end = all.find('\n', begin);
    // A last line without a newline, perhaps still being written, is taken up to the end of the
    // text.
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(begin, end - begin);
    if (line.find(tag) != std::string::npos) lines += line + "\n";
    begin = end + 1;
  }
  return lines;
}

// Reads the log afresh every 50 ms, for 30 s of waiting in all. The failure value -1 from print
// ends at once as timed_out.
JobEnd wait_for_job(PrintServer& server, int job) {
  if (job < 0) return JobEnd::timed_out;
  for (int wait = 0; wait < 600; ++wait) {
    const std::string lines = job_log(server, job);
    if (lines.find("] Job completed.") != std::string::npos) return JobEnd::completed;
    if (lines.find("] Job stopped") != std::string::npos) return JobEnd::stopped;
    if (lines.find("] Job aborted") != std::string::npos) return JobEnd::aborted;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return JobEnd::timed_out;
}

// Both signs are needed: cupsd started a filter from this server's folder, and the filter reported
// its conversion. The path stops at "textto", so it does not tell which output format was made.
bool converted_by_varendil(const PrintServer& server, int job) {
  const std::string lines = job_log(server, job);
  return lines.find("Started filter " + server.dir.path + "/bin/filter/varendil-textto") !=
             std::string::npos &&
         lines.find("] VARENDIL converted") != std::string::npos;
}

PrintedDocument read_document(const std::string& path) {
  PrintedDocument document;
  std::string pdf = path;
  std::string output;
  // PostScript is recognised by its first two bytes, not by the file's name, and converted beside
  // the original; anything else is read as PDF.
  if (read_file(path).compare(0, 2, "%!") == 0) {
    pdf = path + ".pdf";
    if (run_command("ps2pdf " + shell_quoted(path) + " " + shell_quoted(pdf), output) != 0) {
      ADD_FAILURE() << "ps2pdf " << path << ": " << output;
      return document;
    }
  }
  if (run_command("pdfinfo " + shell_quoted(pdf), document.info) != 0) return document;
  const size_t pages = document.info.find("\nPages:");
  // "\nPages:" is 7 characters long, and atoi skips the blanks that follow. The newline ties the
  // match to the start of a line.
  if (pages != std::string::npos) document.pages = atoi(document.info.c_str() + pages + 7);
  const size_t size = document.info.find("\nPage size:");
  if (size != std::string::npos) {
    size_t begin = document.info.find_first_not_of(' ', size + 11);
    document.page_size = document.info.substr(begin, document.info.find('\n', begin) - begin);
  }
  // The whole text has a form feed after each page; the loop below asks for each page alone, so
  // page 1 is pages_text[0].
  run_command("pdftotext -layout " + shell_quoted(pdf) + " -", document.text);
  for (int page = 1; page <= document.pages; ++page) {
    std::string text;
    run_command("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                    shell_quoted(pdf) + " -",
                text);
    document.pages_text.push_back(text);
  }
  return document;
}

PrintedDocument read_printed(const PrintServer& server, const std::string& queue) {
  return read_document(server.dir / ("out/" + queue));
}

}  // namespace varendil
