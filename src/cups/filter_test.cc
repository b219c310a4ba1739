// SPDX-License-Identifier: MIT
// The filters as CUPS starts them: argv[0] the queue's name, the job's
// arguments, the text from a file or standard input, no terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cups/print_server_support.h"
#include "pages/layout.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct FilterRun {
  int status = -1;  ///< exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// Runs `filter` as cupsd does (argv[0] the queue "office"), in a session of
// its own (no terminal), with `input` on standard input and the variables
// `environment` ("NAME=value") added.
FilterRun run_filter(const char* filter, const std::vector<std::string>& args,
                     const std::string& input = "", const std::vector<std::string>& environment = {}) {
  TempDir dir;
  write_file(dir / "in", input);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int in = open((dir / "in").c_str(), O_RDONLY);
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> argv = {const_cast<char*>("office")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(filter, argv.data());
    _exit(122);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  FilterRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_file(dir / "out");
  run.err = read_file(dir / "err");
  return run;
}

TEST(Filter, TakesSixOrSevenArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"1", "me", "notes", "1"},
        std::vector<std::string>{"1", "me", "notes", "1", "", "/dev/null", "extra"}}) {
    const FilterRun run = run_filter(VARENDIL_FILTER_PS, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ERROR: Usage: varendil-texttops job-id user title copies options [file]\n");
  }
}

TEST(Filter, BadOptionWritesNothing) {
  TempDir dir;
  write_file(dir / "job", "text\n");
  struct {
    const char* options;
    const char* error;
  } cases[] = {
      {"columns=0", "ERROR: columns=0 is not a number of columns from 1 to 32767\n"},
      {"number-up=2 columns=abc", "ERROR: columns=abc is not a number of columns from 1 to 32767\n"},
      {"media=B5", "ERROR: media=B5 is not a paper VARENDIL prints on (A4, A3, A5, Letter, Legal)\n"},
      {"cpi=9000", "ERROR: cpi=9000 puts more than 32767 columns on a line\n"},
  };
  for (const auto& c : cases) {
    for (const char* filter : {VARENDIL_FILTER_PS, VARENDIL_FILTER_PDF}) {
      const FilterRun run = run_filter(filter, {"7", "me", "notes", "1", c.options, dir / "job"});
      EXPECT_EQ(run.status, 1) << c.options;
      EXPECT_EQ(run.out, "") << c.options;
      EXPECT_EQ(run.err, c.error) << c.options;
    }
  }
}

// The job's file is read by its name as it is: a name with wildcards is no
// pattern.
TEST(Filter, ReadsTheFileOrStandardInput) {
  TempDir dir;
  write_file(dir / "[ab].txt", "from the named file\n");
  write_file(dir / "a.txt", "from a file the pattern would match\n");
  const FilterRun named = run_filter(VARENDIL_FILTER_PS, {"7", "me", "notes", "1", "", dir / "[ab].txt"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("(from the named file)"), std::string::npos) << named.out;
  EXPECT_EQ(named.out.find("pattern would match"), std::string::npos);
  const FilterRun piped = run_filter(VARENDIL_FILTER_PS, {"7", "me", "notes", "1", ""}, "from standard input\n");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("(from standard input)"), std::string::npos) << piped.out;
  // Every message line carries one of CUPS's prefixes, or none (CUPS then
  // logs it for debugging only).
  EXPECT_NE(piped.err.find("INFO: "), std::string::npos) << piped.err;

  const FilterRun missing = run_filter(VARENDIL_FILTER_PS, {"7", "me", "notes", "1", "", dir / "gone.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "ERROR: Unable to open the job's file " + (dir / "gone.txt") +
                             ": No such file or directory\n");
}

// Without media the paper is the queue's: its PPD's default page size.
TEST(Filter, PaperFromTheJobOrTheQueue) {
  TempDir dir;
  write_file(dir / "letter.ppd", "*PPD-Adobe: \"4.3\"\n*DefaultPageSize: Letter\n");
  write_file(dir / "b5.ppd", "*PPD-Adobe: \"4.3\"\n*DefaultPageSize: B5\n");
  write_file(dir / "job", "text\n");
  struct {
    const char* ppd;
    const char* options;
    const char* media;
    const char* message;  ///< a line of the error stream; "": no warning there
  } cases[] = {
      {"letter.ppd", "", "%%DocumentMedia: Letter 612 792", ""},
      {"letter.ppd", "media=iso_a3_297x420mm", "%%DocumentMedia: A3 842 1191", ""},
      // 10 characters per inch on A3's long side: 1106 points of line.
      {"letter.ppd", "media=A3 cpi=10 landscape", "%%DocumentMedia: A3 842 1191",
       "INFO: VARENDIL converted the job's text at 153 columns, landscape, on A3\n"},
      {"b5.ppd", "", "%%DocumentMedia: A4 595 842",
       "WARNING: The queue's page size B5 is not a paper VARENDIL prints on; the host's paper is used\n"},
      {"none.ppd", "", "%%DocumentMedia: A4 595 842", ""},
  };
  for (const auto& c : cases) {
    const FilterRun run = run_filter(VARENDIL_FILTER_PS, {"7", "me", "notes", "1", c.options, dir / "job"}, "",
                                     {"PPD=" + (dir / c.ppd), "PAPERSIZE=a4"});
    EXPECT_EQ(run.status, 0) << c.ppd << " " << run.err;
    EXPECT_NE(run.out.find(c.media), std::string::npos) << c.ppd << " " << c.options;
    if (*c.message == '\0') {
      EXPECT_EQ(run.err.find("WARNING: "), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
}

// Lines longer than the width go on, as on every CUPS text queue, unless
// the job says nowrap; prettyprint heads every page with the job's title.
TEST(Filter, WrapAndHeader) {
  TempDir dir;
  write_file(dir / "job", std::string(100, 'x') + "\nend\n");
  const std::string x40(40, 'x');
  struct {
    const char* options;
    std::string text;  ///< pdftotext of the page
  } cases[] = {
      {"columns=40", x40 + "\n" + x40 + "\n" + std::string(20, 'x') + "\nend\n"},
      {"columns=40 wrap=false", x40 + "\nend\n"},
      {"columns=40 nowrap", x40 + "\nend\n"},
  };
  for (const auto& c : cases) {
    const FilterRun run = run_filter(VARENDIL_FILTER_PS, {"7", "me", "my notes", "1", c.options, dir / "job"});
    ASSERT_EQ(run.status, 0) << run.err;
    write_file(dir / "out.ps", run.out);
    const PrintedDocument printed = read_document(dir / "out.ps");
    EXPECT_EQ(printed.text.substr(0, printed.text.find("\f")), c.text) << c.options;
  }
  write_file(dir / "long", std::string(200, '\n'));
  const FilterRun headed = run_filter(VARENDIL_FILTER_PS, {"7", "me", "my notes", "1", "prettyprint", dir / "long"});
  ASSERT_EQ(headed.status, 0) << headed.err;
  write_file(dir / "out.ps", headed.out);
  const PrintedDocument printed = read_document(dir / "out.ps");
  ASSERT_GT(printed.pages, 1);
  for (int page = 1; page <= printed.pages; ++page) {
    const std::string& text = printed.pages_text[page - 1];
    EXPECT_EQ(text.compare(0, 8, "my notes"), 0) << text;
    EXPECT_NE(text.find("Page " + std::to_string(page) + " of " + std::to_string(printed.pages)),
              std::string::npos)
        << text;
  }
}

// SIGTERM, as cupsd sends it to a cancelled job: the document ends at the
// page the filter is on, whole. The filter is caught halfway by a reader
// that lets the pipe fill after its first bytes before it signals. Wrapped
// and cut lines take different paths through the paginator: both are
// stopped.
TEST(Filter, TerminatedJobEndsWhole) {
  TempDir dir;
  std::string text;
  const int lines = 200000;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
  write_file(dir / "job", text);
  const int per_page = compute_layout(80, 'P').lines_per_page;
  for (const char* filter : {VARENDIL_FILTER_PS, VARENDIL_FILTER_PDF}) {
    for (const char* options : {"", "nowrap"}) {
      SCOPED_TRACE(std::string(filter) + " " + options);
      int pipe_ends[2];
      ASSERT_EQ(pipe(pipe_ends), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        setsid();
        close(pipe_ends[0]);
        const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(pipe_ends[1], 1);
        dup2(err, 2);
        execl(filter, "office", "7", "me", "notes", "1", options, (dir / "job").c_str(),
              static_cast<char*>(nullptr));
        _exit(122);
      }
      close(pipe_ends[1]);
      // The first bytes say that the filter is converting (its handler is
      // in place by then, however slowly a loaded machine started it); the
      // pause lets the pipe fill behind them.
      struct pollfd first = {pipe_ends[0], POLLIN, 0};
      ASSERT_EQ(poll(&first, 1, 30000), 1) << "no output within 30 s";
      usleep(200 * 1000);
      kill(pid, SIGTERM);
      std::string out;
      char block[65536];
      ssize_t n;
      while ((n = read(pipe_ends[0], block, sizeof block)) > 0) out.append(block, static_cast<size_t>(n));
      close(pipe_ends[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(read_file(dir / "err").find("INFO: The job was cancelled"), std::string::npos)
          << read_file(dir / "err");
      // Fewer pages than the text fills, and the document whole: the stream's
      // trailer counts its pages, the PDF passes qpdf's check.
      long pages = 0;
      const bool pdf = out.compare(0, 5, "%PDF-") == 0;
      EXPECT_EQ(pdf, std::string(filter) == VARENDIL_FILTER_PDF);
      if (pdf) {
        write_file(dir / "out.pdf", out);
        std::string check;
        EXPECT_EQ(run_command("qpdf --check " + shell_quoted(dir / "out.pdf"), check), 0) << check;
        EXPECT_EQ(run_command("pdfinfo " + shell_quoted(dir / "out.pdf"), check), 0) << check;
        pages = atol(check.c_str() + check.find("\nPages:") + 7);
      } else {
        for (size_t at = 0; (at = out.find("\r\n%%Page: ", at)) != std::string::npos; ++at) ++pages;
        const std::string trailer = "%%Trailer\r\n%%Pages: " + std::to_string(pages) + "\r\n%%EOF\r\n";
        ASSERT_GE(out.size(), trailer.size());
        EXPECT_EQ(out.substr(out.size() - trailer.size()), trailer);
      }
      EXPECT_GT(pages, 0);
      EXPECT_LT(pages, (lines + per_page - 1) / per_page);
    }
  }
}

}  // namespace
}  // namespace varendil
