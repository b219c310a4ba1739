// SPDX-License-Identifier: MIT
#include "driver/failure.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "driver/formats.h"
#include "files/name_table.h"
#include "io/messages.h"
#include "io/output_stream.h"
#include "pages/layout.h"
#include "pages/paginator.h"
#include "postscript/fragments.h"
#include "testing/test_support.h"
#include "text/text_input.h"

namespace varendil {
namespace {

using testing::TempDir;
using testing::write_file;

void* no_memory(size_t) { return nullptr; }
void* no_growth(void*, size_t) { return nullptr; }
void* allocate(size_t size) { return calloc(1, size); }

// Lists `pattern` with `heap` in a child and ends it as the driver ends a
// run whose listing stopped short, its messages on the error stream (a
// child on Windows starts afresh and shares no file name with the test);
// expects `message` there and status 255.
void expect_out_of_memory(const std::string& pattern, const Heap& heap, const char* message) {
  EXPECT_EXIT(
      {
        send_messages_to_error_stream();
        NameTable table;
        expand_pattern(pattern, table, heap);
        if (std::optional<Failure> f = failure_of(table.failure)) {
          exit(static_cast<int>(report_run_failure(RunFailure{*f})));
        }
        exit(0);
      },
      ::testing::ExitedWithCode(255), message);
}

TEST(RunFailureDeathTest, OutOfMemoryEndsTheRun) {
  TempDir dir;
  for (int i = 0; i < 21; ++i) write_file(dir / ("n" + std::to_string(i)), "");
  // The first allocation fails even for a pattern that matches nothing.
  expect_out_of_memory(dir / "nothing*", Heap{no_memory, no_growth},
                       "^\\*\\* ERROR : No memory enough\\.\r?\n$");
  expect_out_of_memory(dir / "n*", Heap{allocate, no_growth},
                       "^\\*\\* ERROR : Not enough memory\\.\r?\n$");
}

// Every cause has the status the manual gives it.
TEST(RunFailure, StatusesFollowTheirCauses) {
  struct {
    Failure failure;
    Status status;
  } cases[] = {
      {Failure::empty_answer, Status::parameters_or_memory_failed},
      {Failure::no_terminal, Status::parameters_or_memory_failed},
      {Failure::too_many_parameters, Status::parameters_or_memory_failed},
      {Failure::unknown_option, Status::parameters_or_memory_failed},
      {Failure::option_needs_value, Status::parameters_or_memory_failed},
      {Failure::option_takes_no_value, Status::parameters_or_memory_failed},
      {Failure::option_value_refused, Status::parameters_or_memory_failed},
      {Failure::bad_width, Status::parameters_or_memory_failed},
      {Failure::no_memory_for_names, Status::parameters_or_memory_failed},
      {Failure::no_memory_for_more_names, Status::parameters_or_memory_failed},
      {Failure::destination_not_opened, Status::destination_or_files_failed},
      {Failure::destination_closed_at_start, Status::destination_or_files_failed},
      {Failure::destination_not_ours, Status::destination_or_files_failed},
      {Failure::destination_locked, Status::destination_or_files_failed},
      {Failure::destination_unreadable_for_check, Status::destination_or_files_failed},
      {Failure::destination_not_printer_or_file, Status::destination_or_files_failed},
      {Failure::no_file_matched, Status::destination_or_files_failed},
      {Failure::destination_not_closed, Status::destination_or_files_failed},
  };
  for (const auto& c : cases) EXPECT_EQ(status_of(c.failure), c.status);
  EXPECT_EQ(static_cast<int>(Status::destination_or_files_failed), 254);
  EXPECT_EQ(static_cast<int>(Status::parameters_or_memory_failed), 255);
}

#ifndef _WIN32
// The system's texts and a directory read as a file: POSIX's. What
// convert_file leaves in errno is what the report names.
TEST(FileFailure, UnreadableInputIsReported) {
  TempDir dir;
  Layout layout = compute_layout(80, 'P');
  PageFragments fragments = format_fragments(layout);
  PageFormat format = postscript_format(fragments);
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "out.ps").c_str(), kOurDocumentSignatures),
            OpenOutcome::opened);
  TextInput input;
  StreamState state;
  testing::CapturedConsole console;
  const std::string none = dir / "none.txt";
  ASSERT_EQ(convert_file(none.c_str(), layout, format, state, input, out),
            FileOutcome::open_failed);
  report_file_failure(FileFailure::not_opened, none, errno);
  // A process's own memory opens, but reading it at offset 0 fails: the
  // text ends there, and the failure is reported when the file is closed.
  ASSERT_EQ(convert_file("/proc/self/mem", layout, format, state, input, out),
            FileOutcome::close_failed);
  report_file_failure(FileFailure::not_closed, "/proc/self/mem", errno);
  ASSERT_TRUE(close_output(out));
  EXPECT_EQ(console.out(), "** ERROR : Unable to open input file '" + none + "'.\n"
                           "** ERROR : Unable to close file '/proc/self/mem'.\n");
  EXPECT_EQ(console.err(),
            "\n          : No such file or directory\n\n          : Input/output error\n");
}
#endif

}  // namespace
}  // namespace varendil
