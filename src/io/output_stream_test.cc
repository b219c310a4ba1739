// SPDX-License-Identifier: MIT
#include "io/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Writes `length` bytes of text in the stream's form.
void write_output(OutputStream& out, const char* text, size_t length) {
  const std::string bytes = stream_form(std::string_view(text, length));
  append_output(out, bytes.data(), bytes.size());
}

TEST(OutputStream, OnlyLineEndsChange) {
  TempDir dir;
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "o").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  write_output(out, every_byte.data(), every_byte.size());
  ASSERT_TRUE(close_output(out));
  std::string expected = every_byte;
  expected.insert(10, 1, '\r');
  EXPECT_EQ(read_file(dir / "o"), expected);
}

// Writes larger than the buffer, with line ends on both sides of every
// flush, arrive whole and in order.
TEST(OutputStream, LargeWritesArriveWhole) {
  TempDir dir;
  std::string text, expected;
  for (int i = 0; i < 70000; ++i) {
    std::string line = std::to_string(i) + (i % 7 ? "\n" : "\n\n");
    text += line;
  }
  for (char c : text) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "o").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  write_output(out, text.data(), 3);
  write_output(out, text.data() + 3, text.size() - 3);
  char* room = reserve_output(out, kOutputReserveLimit);
  room[0] = 'x';
  commit_output(out, room + 1);
  ASSERT_TRUE(close_output(out));
  EXPECT_EQ(read_file(dir / "o"), expected + "x");
}

// Room is made by writing out whole pages; the part of a page that is left
// follows them, in order, and goes out with the close.
TEST(OutputStream, RoomIsMadeWithWholePages) {
  TempDir dir;
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "o").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const size_t length = kOutputReserveLimit - 1000 + i * 37;
    char* room = reserve_output(out, length);
    for (size_t k = 0; k < length; ++k) room[k] = static_cast<char>('a' + (i + k / 4096) % 26);
    expected.append(room, length);
    commit_output(out, room + length);
    struct stat st;
    ASSERT_EQ(stat((dir / "o").c_str(), &st), 0);
    EXPECT_EQ(st.st_size % 4096, 0) << "after " << i + 1 << " reservations";
  }
  ASSERT_TRUE(close_output(out));
  EXPECT_EQ(read_file(dir / "o"), expected);
}

// A stream of many buffers goes out through the writer thread, in order
// and whole, whatever the pieces it is written in; an explicit flush leaves
// nothing in the writer's hand.
TEST(OutputStream, WriterThreadKeepsTheOrder) {
  TempDir dir;
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "o").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  std::string expected;
  for (int i = 0; expected.size() < (6u << 20); ++i) {
    const size_t length = static_cast<size_t>(1 + (i * 7919) % 70000);
    if (i % 3 == 0) {
      const std::string piece(length, static_cast<char>('a' + i % 26));
      append_output(out, piece.data(), piece.size());
      expected += piece;
    } else {
      const size_t room_length = std::min(length, kOutputReserveLimit);
      char* room = reserve_output(out, room_length);
      for (size_t k = 0; k < room_length; ++k) room[k] = static_cast<char>('A' + (i + k) % 26);
      expected.append(room, room_length);
      commit_output(out, room + room_length);
    }
    if (i == 40) {
      flush_output(out);
      struct stat st;
      ASSERT_EQ(fstat(out.fd, &st), 0);
      EXPECT_EQ(static_cast<size_t>(st.st_size), expected.size()) << "the flush left bytes in hand";
    }
  }
  EXPECT_TRUE(out.writer) << "no writer thread";
  ASSERT_TRUE(close_output(out));
  EXPECT_FALSE(out.writer);
  EXPECT_EQ(read_file(dir / "o"), expected);
}

#ifndef _WIN32
// A write that fails on the writer thread is the stream's failure at
// once, and the close then leaves the replaced file as it was. (A file
// size limit makes a later write fail where the first succeeded.)
TEST(OutputStream, WriterThreadFailureKeepsTheOldFile) {
  TempDir dir;
  const std::string old = "%!PS\r\nthe last good stream\r\n";
  write_file(dir / "dest", old);
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limit = before;
  limit.rlim_cur = 2u << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "dest").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  const std::string piece(50000, 'x');
  for (int i = 0; i < 200 && out.error == 0; ++i) append_output(out, piece.data(), piece.size());
  EXPECT_EQ(out.error, EFBIG);
  EXPECT_TRUE(out.writer) << "the failure was not the writer thread's";
  EXPECT_FALSE(close_output(out));
  EXPECT_EQ(errno, EFBIG);
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(read_file(dir / "dest"), old);
  EXPECT_EQ(testing::shell_output("ls -A '" + dir.path + "'"), "dest\n");
}

// Preallocation is POSIX's.
// A file's disk space is preallocated ahead while it grows, and what it did not
// fill is given back when it is closed.
TEST(OutputStream, PreallocatedBlocksAreGivenBack) {
  TempDir dir;
  int probe = open((dir / "probe").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(probe, 0);
  bool preallocates = fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  close(probe);
  if (!preallocates) GTEST_SKIP() << "the temporary directory's file system preallocates nothing";

  const std::string line(99, 'x');
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "o").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  for (int i = 0; i < 30000; ++i) write_output(out, (line + "\n").data(), line.size() + 1);
  struct stat st;
  ASSERT_EQ(fstat(out.fd, &st), 0);  // the new file, not yet in its place
  EXPECT_GT(st.st_size, 0);
  EXPECT_GT(static_cast<int64_t>(st.st_blocks) * 512, st.st_size + (1 << 20)) << "not preallocated ahead";
  ASSERT_TRUE(close_output(out));
  ASSERT_EQ(stat((dir / "o").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 30000 * 101);
  EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, st.st_size + 64 * 1024) << "not given back";
  EXPECT_EQ(read_file(dir / "o").substr(0, 103), line + "\r\n" + "xx");
}
#endif

// A small file is written in one go and preallocates nothing.
TEST(OutputStream, SmallFilesPreallocateNothing) {
  TempDir dir;
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "o").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  write_output(out, "%!PS\n", 5);
  ASSERT_TRUE(close_output(out));
  EXPECT_EQ(out.preallocated_to, 0);
  EXPECT_EQ(read_file(dir / "o"), "%!PS\r\n");
}

// A file that holds anything but PostScript is never emptied.
// The check is the formats' signatures, whatever their lengths.
TEST(OutputStream, HeadBeginsWithOneOfTheSignatures) {
  constexpr std::string_view ours[] = {"AB", "CDEF"};
  EXPECT_EQ(longest_signature(ours), 4u);
  EXPECT_TRUE(begins_with_one_of("ABx", ours));
  EXPECT_TRUE(begins_with_one_of("AB", ours));
  EXPECT_TRUE(begins_with_one_of("CDEF", ours));
  EXPECT_FALSE(begins_with_one_of("CDE", ours));
  EXPECT_FALSE(begins_with_one_of("A", ours));
  EXPECT_FALSE(begins_with_one_of("", ours));
  EXPECT_FALSE(begins_with_one_of("xAB", ours));
  EXPECT_FALSE(begins_with_one_of("AB", {}));
}

TEST(OutputStream, ReplacesOnlyPostScript) {
  TempDir dir;
  struct Existing {
    const char* content;
    OpenOutcome outcome;
  } cases[] = {
      {"precious text\n", OpenOutcome::refused_not_ours},
      {"%", OpenOutcome::refused_not_ours},
      {"%!PS\r\nold", OpenOutcome::opened},
      {"%!PS-Adobe-3.0\nother program", OpenOutcome::opened},
      {"", OpenOutcome::opened},
  };
  for (const Existing& c : cases) {
    write_file(dir / "dest", c.content);
    OutputStream out;
    EXPECT_EQ(open_output(out, (dir / "dest").c_str(), kOurDocumentSignatures),
              c.outcome) << c.content;
    if (c.outcome == OpenOutcome::opened) {
      write_output(out, "new", 3);
      EXPECT_TRUE(close_output(out));
      EXPECT_EQ(read_file(dir / "dest"), "new");
    } else {
      EXPECT_EQ(read_file(dir / "dest"), c.content);
    }
  }
}

// An earlier stream stays whole until the new one is complete: a run that
// writes nothing, or that is still writing, leaves it as it was, and the
// close puts the new stream in its place, beside nothing else.
TEST(OutputStream, ReplacedOnlyByTheClose) {
  TempDir dir;
  const std::string old = "%!PS\r\nthe last good stream, longer than the new one\r\n";
  write_file(dir / "dest", old);
  OutputStream idle;
  ASSERT_EQ(open_output(idle, (dir / "dest").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  flush_output(idle);
  ASSERT_TRUE(close_output(idle));
  EXPECT_EQ(read_file(dir / "dest"), old);

  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "dest").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  write_output(out, "%!PS\n", 5);
  flush_output(out);
  write_output(out, "more\n", 5);
  flush_output(out);
  EXPECT_EQ(read_file(dir / "dest"), old);
  ASSERT_TRUE(close_output(out));
  EXPECT_EQ(read_file(dir / "dest"), "%!PS\r\nmore\r\n");
#ifndef _WIN32
  EXPECT_EQ(testing::shell_output("ls -A '" + dir.path + "'"), "dest\n");
#endif
}

// A regular file is locked while a stream writes it; the lock goes with the
// close. Devices are not locked.
TEST(OutputStream, LockedWhileWritten) {
  TempDir dir;
  write_file(dir / "dest", "%!PS\r\nold\r\n");
  OutputStream first;
  ASSERT_EQ(open_output(first, (dir / "dest").c_str(), kOurDocumentSignatures),
            OpenOutcome::opened);
  OutputStream second;
  EXPECT_EQ(open_output(second, (dir / "dest").c_str(), kOurDocumentSignatures),
            OpenOutcome::locked_by_another_run);
  EXPECT_EQ(read_file(dir / "dest"), "%!PS\r\nold\r\n");
  write_output(first, "%!new", 5);
  ASSERT_TRUE(close_output(first));
  EXPECT_EQ(read_file(dir / "dest"), "%!new");
  ASSERT_EQ(open_output(second, (dir / "dest").c_str(), kOurDocumentSignatures),
            OpenOutcome::opened);
  EXPECT_TRUE(close_output(second));

#ifdef _WIN32
  const char* null_device = "NUL";
#else
  const char* null_device = "/dev/null";
#endif
  OutputStream null_a, null_b;
  ASSERT_EQ(open_output(null_a, null_device, kOurDocumentSignatures), OpenOutcome::opened);
  EXPECT_EQ(open_output(null_b, null_device, kOurDocumentSignatures), OpenOutcome::opened);
  EXPECT_TRUE(close_output(null_a));
  EXPECT_TRUE(close_output(null_b));
}

#ifndef _WIN32
// The umask, the system's errno values and /dev/full are POSIX's.
TEST(OutputStream, CreatesWithTheUmask) {
  TempDir dir;
  mode_t old = umask(027);
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "new.ps").c_str(), kOurDocumentSignatures),
            OpenOutcome::opened);
  umask(old);
  ASSERT_TRUE(close_output(out));
  struct stat st;
  ASSERT_EQ(stat((dir / "new.ps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OutputStream, FailuresAreReportedByTheClose) {
  TempDir dir;
  OutputStream missing;
  EXPECT_EQ(open_output(missing, (dir / "no/such.ps").c_str(), kOurDocumentSignatures),
            OpenOutcome::failed);
  EXPECT_EQ(errno, ENOENT);
  OutputStream directory;
  EXPECT_EQ(open_output(directory, dir.path.c_str(), kOurDocumentSignatures), OpenOutcome::failed);
  EXPECT_EQ(errno, EISDIR);

  OutputStream full;
  ASSERT_EQ(open_output(full, "/dev/full", kOurDocumentSignatures), OpenOutcome::opened);
  write_output(full, "x\n", 2);
  EXPECT_FALSE(close_output(full));
  EXPECT_EQ(errno, ENOSPC);
}
#endif

}  // namespace
}  // namespace varendil
