// SPDX-License-Identifier: MIT
// The filters as a print server runs them: a cupsd of the test's own, with
// its own configuration folder, port and queues whose device is a file,
// and jobs sent with lp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cups/print_server_support.h"
#include "pages/layout.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

const char* const kQueue = "psq";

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
  EXPECT_TRUE(converted_by_varendil(server, job)) << server.log();
}

}  // namespace
}  // namespace varendil
