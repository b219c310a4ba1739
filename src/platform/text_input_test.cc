/*
 * Writes small files and checks the pieces that read_piece cuts from them, with one TextInput
 * reused across files.
 */
#include "platform/text_input.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace varendil {
namespace {

std::vector<std::string> pieces_of(TextInput& input, const std::string& path) {
  std::vector<std::string> pieces;
  EXPECT_TRUE(open_text_input(input, path.c_str()));
  // Points into the input's buffer, which a later refill may overwrite, so each piece is copied
  // before the next read.
  const char* piece;
  while (size_t length = read_piece(input, &piece)) pieces.emplace_back(piece, length);
  EXPECT_TRUE(close_text_input(input));
  return pieces;
}

TEST(TextInput, PiecesEndAtLineEndsOrAfter1023Bytes) {
  testing::TempDir dir;
  const std::string long_line(1023 + 5, 'a');
  testing::write_file(dir / "t", "one\r\ntwo\n" + long_line + "\r\n\rend\r");
  TextInput input;
  // The 1028 letters split into 1023 and 5; the CRs before "end" and at the end of the file
  // precede no LF and stay.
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

}  // namespace
}  // namespace varendil
