// SPDX-License-Identifier: MIT
// For the tests: a CUPS print server of the test's own. Its configuration,
// spool, logs and filter folder live in one temporary folder; it listens on
// the loopback address only, on a port chosen free when it starts, so that
// parallel tests do not meet; its queues write into files there.
#pragma once

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace varendil {

/// A running cupsd and its folder.
struct PrintServer {
  testing::TempDir dir;
  int port = 0;
  int pid = -1;
  /// The cups-files.conf that names this server's folders, also for
  /// cupsfilter.
  std::string files_conf;
  /// "127.0.0.1:port", for the clients' -h.
  std::string address() const;
  /// The server's error log and its own output, for failure messages.
  std::string log() const;
};

/// Whether cupsd, lp, lpadmin and lpstat are installed.
bool have_print_server();

/// Makes the server's folder: its configuration, the system's backends and
/// filters with the built VARENDIL filters beside them, and VARENDIL's
/// .convs; `server.files_conf` names it. Needs no running server: this is
/// also cupsfilter's private configuration.
bool make_server_folder(PrintServer& server);

/// Makes the folder and starts cupsd in it; waits until it answers. False
/// when it does not start (a second port is tried when the first was taken).
bool start_print_server(PrintServer& server);

/// Stops cupsd and waits for it to end.
void stop_print_server(PrintServer& server);

/// What a queue's printer takes: PDF (cups-filters' generic PDF printer) or
/// PostScript (CUPS's generic PostScript printer).
enum class QueueKind { pdf, postscript };

/// Adds the enabled queue `name` on A4 paper whose device is the file
/// out/`name` in the server's folder.
bool add_queue(PrintServer& server, const std::string& name, QueueKind kind);

/// Sends `file` to `queue` with lp and the `options` (each "name=value" or
/// "name"); returns the job id, or -1 when lp refused.
int print(PrintServer& server, const std::string& queue, const std::string& file,
          const std::vector<std::string>& options = {});

/// How a job ended.
enum class JobEnd { completed, stopped, aborted, timed_out };

/// Waits until the job `job` has ended, as the server's log tells.
JobEnd wait_for_job(PrintServer& server, int job);

/// The lines of the server's log about the job `job`.
std::string job_log(const PrintServer& server, int job);

/// Whether the job's log shows VARENDIL's filter started and its report.
bool converted_by_varendil(const PrintServer& server, int job);

/// A document as the printer got it, read with poppler's tools (PostScript
/// is turned into PDF first).
struct PrintedDocument {
  int pages = 0;
  std::string info;        ///< pdfinfo's report
  std::string page_size;   ///< pdfinfo's "Page size:" value, e.g. "595 x 842 pts (A4)"
  std::string text;        ///< pdftotext of every page
  std::vector<std::string> pages_text;  ///< pdftotext of each page
};

/// Reads the document at `path`.
PrintedDocument read_document(const std::string& path);

/// Reads what the queue `queue` printed last.
PrintedDocument read_printed(const PrintServer& server, const std::string& queue);

/// Runs `command` in the shell with no standard input; its standard output
/// and error in `output`; returns its exit status (-1 when it did not end
/// normally).
int run_command(const std::string& command, std::string& output);

/// `text` quoted for the shell.
std::string shell_quoted(const std::string& text);

}  // namespace varendil
