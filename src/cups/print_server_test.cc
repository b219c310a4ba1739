// SPDX-License-Identifier: MIT
// The filters as a print server runs them: a cupsd of the test's own, with
// its own configuration folder, port and queues whose device is a file,
// and jobs sent with lp.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cups/print_server_support.h"
#include "pages/layout.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

// The queue of a PDF printer, as driverless printers' queues take PDF.
const char* const kQueue = "pdfq";

using testing::write_file;

// "line 0012", the text of line 12 of numbered_lines.
std::string numbered(int number) {
  char line[32];
  snprintf(line, sizeof line, "line %04d", number);
  return line;
}

// Lines "line 0001" to `count`: page n holds the lines from
// (n - 1) * lines_per_page + 1 on.
std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += numbered(i) + "\n";
  return text;
}

class PrintServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_print_server()) GTEST_SKIP() << "cupsd, lp or lpadmin is missing (Debian: cups)";
    ASSERT_TRUE(start_print_server(server)) << server.log();
    ASSERT_TRUE(add_queue(server, "pdfq", QueueKind::pdf)) << server.log();
    ASSERT_TRUE(add_queue(server, "psq", QueueKind::postscript)) << server.log();
  }
  void TearDown() override { stop_print_server(server); }
  PrintServer server;
};

TEST_F(PrintServerTest, WideLandscapeJob) {
  const Layout layout = compute_layout(132, 'L');
  std::string text = std::string(132, 'w') + "\n" + numbered_lines(2 * layout.lines_per_page);
  write_file(server.dir / "wide.txt", text);
  const int job = print(server, kQueue, server.dir / "wide.txt", {"columns=132", "landscape"});
  ASSERT_EQ(wait_for_job(server, job), JobEnd::completed) << server.log();
  const PrintedDocument printed = read_printed(server, kQueue);
  EXPECT_EQ(printed.pages, 3) << printed.info;
  // The wide line whole on one line, the last line on the last page.
  EXPECT_NE(printed.text.find(std::string(132, 'w') + "\n"), std::string::npos) << printed.text;
  EXPECT_NE(printed.pages_text.back().find(numbered(2 * layout.lines_per_page)),
            std::string::npos);
  EXPECT_NE(job_log(server, job).find("varendil-texttopdf (text/plain to application/pdf, cost 30)"),
            std::string::npos)
      << job_log(server, job);
  EXPECT_TRUE(converted_by_varendil(server, job)) << server.log();
}

// Page ranges and number-up are CUPS's later filters' work, on the pages
// that VARENDIL marked.
TEST_F(PrintServerTest, PageRangesAndNumberUp) {
  const Layout layout = compute_layout(80, 'P');
  const int lines = layout.lines_per_page;
  write_file(server.dir / "five.txt", numbered_lines(5 * lines));
  const int ranged = print(server, kQueue, server.dir / "five.txt", {"page-ranges=2-3"});
  ASSERT_EQ(wait_for_job(server, ranged), JobEnd::completed) << server.log();
  const PrintedDocument two = read_printed(server, kQueue);
  ASSERT_EQ(two.pages, 2) << two.info;
  EXPECT_NE(two.pages_text[0].find(numbered(lines + 1)), std::string::npos) << two.pages_text[0];
  EXPECT_NE(two.pages_text[1].find(numbered(3 * lines)), std::string::npos) << two.pages_text[1];
  EXPECT_EQ(two.text.find(numbered(lines)), std::string::npos);
  EXPECT_EQ(two.text.find(numbered(3 * lines + 1)), std::string::npos);

  write_file(server.dir / "four.txt", numbered_lines(4 * lines));
  const int two_up = print(server, kQueue, server.dir / "four.txt", {"number-up=2"});
  ASSERT_EQ(wait_for_job(server, two_up), JobEnd::completed) << server.log();
  const PrintedDocument sheets = read_printed(server, kQueue);
  ASSERT_EQ(sheets.pages, 2) << sheets.info;
  EXPECT_NE(sheets.pages_text[0].find(numbered(lines + 1)), std::string::npos) << sheets.pages_text[0];
  EXPECT_NE(sheets.pages_text[1].find(numbered(4 * lines)), std::string::npos) << sheets.pages_text[1];
  EXPECT_TRUE(converted_by_varendil(server, two_up)) << job_log(server, two_up);
}

TEST_F(PrintServerTest, Utf8Text) {
  const std::string text = "Gr\u00fc\u00dfe, na\u00efve caf\u00e9 \u2014 3 \u20ac \u00bd\n";
  write_file(server.dir / "utf8.txt", text);
  const int job = print(server, kQueue, server.dir / "utf8.txt");
  ASSERT_EQ(wait_for_job(server, job), JobEnd::completed) << server.log();
  const PrintedDocument printed = read_printed(server, kQueue);
  EXPECT_EQ(printed.pages, 1);
  EXPECT_NE(printed.text.find(text), std::string::npos) << printed.text;
}

// A bad value stops that job with its reason in the log; the queue prints
// the next one.
TEST_F(PrintServerTest, BadOptionFailsTheJobOnly) {
  write_file(server.dir / "short.txt", "a short job\n");
  const int bad = print(server, kQueue, server.dir / "short.txt", {"columns=0"});
  const int good = print(server, kQueue, server.dir / "short.txt", {"columns=40"});
  EXPECT_EQ(wait_for_job(server, bad), JobEnd::stopped) << server.log();
  ASSERT_EQ(wait_for_job(server, good), JobEnd::completed) << server.log();
  EXPECT_NE(job_log(server, bad).find("] columns=0 is not a number of columns from 1 to 32767\n"),
            std::string::npos)
      << job_log(server, bad);
  EXPECT_EQ(job_log(server, bad).find("] VARENDIL converted"), std::string::npos);
  EXPECT_NE(job_log(server, bad).find("\nE ["), std::string::npos);
  const PrintedDocument printed = read_printed(server, kQueue);
  EXPECT_EQ(printed.pages, 1);
  EXPECT_NE(printed.text.find("a short job"), std::string::npos) << printed.text;
}

// A queue whose printer takes PostScript gets VARENDIL's stream, through
// CUPS's pstops.
TEST_F(PrintServerTest, PostScriptQueue) {
  write_file(server.dir / "notes.txt", numbered_lines(100));
  const int job = print(server, "psq", server.dir / "notes.txt", {"columns=100"});
  ASSERT_EQ(wait_for_job(server, job), JobEnd::completed) << server.log();
  EXPECT_NE(job_log(server, job).find("varendil-texttops (text/plain to application/postscript"),
            std::string::npos)
      << job_log(server, job);
  EXPECT_TRUE(converted_by_varendil(server, job));
  const PrintedDocument printed = read_printed(server, "psq");
  EXPECT_EQ(printed.pages, (100 + compute_layout(100, 'P').lines_per_page - 1) /
                               compute_layout(100, 'P').lines_per_page);
  EXPECT_NE(printed.text.find(numbered(100)), std::string::npos);
}

// cupsfilter, with the server's folder as its configuration (the system's
// CUPS is left as it is), picks VARENDIL for text to PDF and to PostScript.
TEST(Cupsfilter, PicksVarendil) {
  if (access("/usr/sbin/cupsfilter", X_OK) != 0) GTEST_SKIP() << "cupsfilter is missing (Debian: cups)";
  PrintServer folder;
  ASSERT_TRUE(make_server_folder(folder));
  write_file(folder.dir / "notes.txt", numbered_lines(200));
  const std::string run = "cupsfilter -c " + shell_quoted(folder.files_conf) + " ";
  std::string output;
  ASSERT_EQ(run_command(run + "--list-filters -m application/pdf " + shell_quoted(folder.dir / "notes.txt"),
                        output),
            0)
      << output;
  EXPECT_EQ(output, "varendil-texttopdf\n");
  ASSERT_EQ(run_command(run + "-m application/pdf " + shell_quoted(folder.dir / "notes.txt") + " >" +
                            shell_quoted(folder.dir / "notes.pdf") + " 2>/dev/null",
                        output),
            0)
      << output;
  const PrintedDocument pdf = read_document(folder.dir / "notes.pdf");
  EXPECT_NE(pdf.info.find("Producer:        VARENDIL"), std::string::npos) << pdf.info;
  const int per_page = compute_layout(80, 'P').lines_per_page;
  EXPECT_EQ(pdf.pages, (200 + per_page - 1) / per_page) << pdf.info;
  EXPECT_NE(pdf.pages_text.back().find(numbered(200)), std::string::npos);
  ASSERT_EQ(run_command(run + "--list-filters -m application/postscript " +
                            shell_quoted(folder.dir / "notes.txt"),
                        output),
            0)
      << output;
  EXPECT_EQ(output, "varendil-texttops\n");
  // The end of the chain: the landscape page is turned by VARENDIL itself.
  write_file(folder.dir / "wide.txt", std::string(132, 'w') + "\n" + numbered_lines(200));
  ASSERT_EQ(run_command(run + "-m application/postscript -o columns=132 -o landscape " +
                            shell_quoted(folder.dir / "wide.txt") + " >" +
                            shell_quoted(folder.dir / "wide.ps") + " 2>/dev/null",
                        output),
            0)
      << output;
  const PrintedDocument printed = read_document(folder.dir / "wide.ps");
  const int lines = compute_layout(132, 'L').lines_per_page;
  EXPECT_EQ(printed.pages, (201 + lines - 1) / lines) << printed.info;
  EXPECT_NE(printed.text.find(std::string(132, 'w') + "\n"), std::string::npos) << printed.text;
  EXPECT_NE(printed.text.find(numbered(200)), std::string::npos);
}

}  // namespace
}  // namespace varendil
