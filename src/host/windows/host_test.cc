// SPDX-License-Identifier: MIT
// The Windows platform files where they differ from POSIX: what opens as
// an input, and the system's error numbers of a destination that fails.
#include <windows.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "driver/formats.h"
#include "io/output_stream.h"
#include "testing/test_support.h"
#include "testing/text_pieces.h"
#include "text/text_input.h"

namespace varendil {
namespace {

using testing::TempDir;
using testing::write_file;

// Only a file on a disk is read by name: a device or a directory is refused
// at once, with the system's reason.
TEST(WindowsPlatform, OnlyDiskFilesOpenAsInput) {
  TempDir dir;
  write_file(dir / "regular", "text\n");
  struct {
    std::string path;
    int error;
  } refused[] = {{"NUL", ERROR_INVALID_PARAMETER}, {dir.path, ERROR_ACCESS_DENIED},
                 {dir / "missing", ERROR_FILE_NOT_FOUND}};
  TextInput input;
  for (const auto& r : refused) {
    errno = 0;
    EXPECT_FALSE(open_text_input(input, r.path.c_str())) << r.path;
    EXPECT_EQ(errno, r.error) << r.path;
  }
  ASSERT_TRUE(open_text_input(input, (dir / "regular").c_str()));
  const char* piece;
  EXPECT_EQ(std::string(piece, testing::read_piece(input, &piece)), "text\n");
  EXPECT_TRUE(close_text_input(input));
}

TEST(WindowsPlatform, DestinationFailuresCarryTheSystemsNumber) {
  TempDir dir;
  OutputStream missing;
  EXPECT_EQ(open_output(missing, (dir / "no/such.ps").c_str(), kOurDocumentSignatures),
            OpenOutcome::failed);
  EXPECT_EQ(errno, ERROR_PATH_NOT_FOUND);
  OutputStream directory;
  EXPECT_EQ(open_output(directory, dir.path.c_str(), kOurDocumentSignatures), OpenOutcome::failed);
  EXPECT_EQ(errno, ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace varendil
