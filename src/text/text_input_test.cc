// SPDX-License-Identifier: MIT
#include "text/text_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "testing/text_pieces.h"

namespace varendil {
namespace {

std::vector<std::string> pieces_of(TextInput& input, const std::string& path) {
  std::vector<std::string> pieces;
  EXPECT_TRUE(open_text_input(input, path.c_str()));
  const char* piece;
  while (size_t length = testing::read_piece(input, &piece)) pieces.emplace_back(piece, length);
  EXPECT_TRUE(close_text_input(input));
  return pieces;
}

TEST(TextInput, PiecesEndAtLineEndsOrAfter1023Bytes) {
  testing::TempDir dir;
  const std::string long_line(1023 + 5, 'a');
  testing::write_file(dir / "t", "one\r\ntwo\n" + long_line + "\r\n\rend\r");
  TextInput input;
  EXPECT_EQ(pieces_of(input, dir / "t"),
            (std::vector<std::string>{"one\n", "two\n", std::string(1023, 'a'), "aaaaa\n",
                                      "\rend\r"}));
  // The buffer is kept for the next file, which starts afresh.
  testing::write_file(dir / "u", "x\x1ay\n");
  EXPECT_EQ(pieces_of(input, dir / "u"), (std::vector<std::string>{"x"}));
}

TEST(TextInput, MissingFileDoesNotOpen) {
  TextInput input;
  EXPECT_FALSE(open_text_input(input, "/nonexistent/file"));
}

#ifndef _WIN32
// Only a regular file is read by name: a FIFO, a device or a directory is
// refused at once, without waiting for a writer or reading without end.
TEST(TextInput, OnlyRegularFilesOpen) {
  testing::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(symlink("regular", (dir / "link").c_str()), 0);
  testing::write_file(dir / "regular", "text\n");
  struct {
    std::string path;
    int error;
  } refused[] = {{dir / "fifo", EINVAL}, {dir / "zero", EINVAL}, {dir.path, EISDIR}};
  TextInput input;
  for (const auto& r : refused) {
    errno = 0;
    EXPECT_FALSE(open_text_input(input, r.path.c_str())) << r.path;
    EXPECT_EQ(errno, r.error) << r.path;
  }
  EXPECT_EQ(pieces_of(input, dir / "link"), (std::vector<std::string>{"text\n"}));
}
#endif

}  // namespace
}  // namespace varendil
