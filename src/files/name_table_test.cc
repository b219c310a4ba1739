// SPDX-License-Identifier: MIT
#include "files/name_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/directory_search.h"
#include "io/messages.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_of(const NameTable& table) {
  std::vector<std::string> names;
  for (size_t i = 0; i < table.count; ++i) names.emplace_back(table_name(table, i));
  return names;
}

std::vector<std::string> expand(const std::string& pattern) {
  NameTable table;
  size_t count = expand_pattern(pattern, table);
  EXPECT_EQ(count, table.count);
  return names_of(table);
}

#ifndef _WIN32
// Symbolic links, FIFOs, dot files and byte order: the POSIX search.
TEST(ExpandPattern, ListsOnlyRegularFilesInByteOrder) {
  TempDir dir;
  for (const char* name : {"b.txt", "a.txt", "B.txt", "with space.txt",
                           "a-name-much-longer-than-twelve.txt", ".hidden.txt", "\xe9.txt",
                           "other.doc"}) {
    write_file(dir / name, "x\n");
  }
  mkdir((dir / "dir.txt").c_str(), 0755);
  symlink("a.txt", (dir / "link.txt").c_str());
  symlink("nowhere", (dir / "dangling.txt").c_str());
  symlink("dir.txt", (dir / "dirlink.txt").c_str());
  mkfifo((dir / "pipe.txt").c_str(), 0644);

  EXPECT_EQ(expand(dir / "*.txt"),
            (std::vector<std::string>{"B.txt", "a-name-much-longer-than-twelve.txt", "a.txt",
                                      "b.txt", "link.txt", "with space.txt", "\xe9.txt"}));
  EXPECT_EQ(expand(dir / ".*"), (std::vector<std::string>{".hidden.txt"}));
  EXPECT_EQ(expand(dir / "?.txt"),
            (std::vector<std::string>{"B.txt", "a.txt", "b.txt", "\xe9.txt"}));
  EXPECT_EQ(expand(dir / "[ab].txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(expand(dir / "a.txt"), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(expand(dir / "dir.txt"), (std::vector<std::string>{}));
  EXPECT_EQ(expand(dir / "none*"), (std::vector<std::string>{}));
  EXPECT_EQ(expand(dir / "missing/*.txt"), (std::vector<std::string>{}));
  EXPECT_EQ(expand(dir.path + "/"), (std::vector<std::string>{}));
}
#endif

TEST(ExpandPattern, CurrentDirectoryWithoutAPrefix) {
  TempDir dir;
  write_file(dir / "here.txt", "");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  std::vector<std::string> names = expand("*.txt");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"here.txt"}));
}

// The table grows by 20 names when a name finds it full.
TEST(ExpandPattern, GrowsByTwentyWhenANameArrives) {
  struct Growth {
    int files;
    size_t size;
  } growths[] = {{0, 20}, {20, 20}, {21, 40}, {41, 60}, {45, 60}};
  for (const Growth& g : growths) {
    TempDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < g.files; ++i) {
      char name[16];
      snprintf(name, sizeof name, "f%02d", i);
      write_file(dir / name, "");
      expected.emplace_back(name);
    }
    NameTable table;
    EXPECT_EQ(expand_pattern(dir / "f*", table), static_cast<size_t>(g.files));
    EXPECT_EQ(table.capacity, g.size) << g.files;
    EXPECT_EQ(names_of(table), expected);
  }
}

#ifndef _WIN32
// A backslash in a name and byte order are POSIX's.
// The names are packed: the text takes what they take, and what is kept
// spare is at most room for 20 names of the longest length.
TEST(ExpandPattern, TextFollowsTheNamesLengths) {
  TempDir dir;
  std::vector<std::string> expected;
  size_t bytes = 0;
  for (size_t length : {1, 255, 10, 10, 3, 200, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
                        10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}) {
    std::string name(length, 'a' + static_cast<char>(expected.size() % 26));
    name[0] = static_cast<char>('A' + expected.size());
    write_file(dir / name, "");
    expected.push_back(name);
    bytes += length + 1;
  }
  std::sort(expected.begin(), expected.end());
  NameTable table;
  EXPECT_EQ(expand_pattern(dir / "*", table), expected.size());
  EXPECT_EQ(names_of(table), expected);
  EXPECT_EQ(table.text_used, bytes);
  EXPECT_LE(table.text_size, bytes + kNameTableStep * 256);
}
#endif

// The order the table is sorted in: byte order on POSIX; on Windows the
// UTF-16 names compared without case, and with it between names that
// differ only in case. Each pair is in order, never the other way round.
TEST(ExpandPattern, HostsOrderOfNames) {
  const std::string long_name(300, 'a');
  struct Order {
    std::string before;
    std::string after;
  } orders[] = {
#ifdef _WIN32
      {"a.txt", "B.txt"}, {"A.txt", "a.txt"}, {"a", "_"}, {"a", "ab"},
      {"z", "\xc3\xa9"},                   // Z before U+00C9
      {"\xc3\x89", "\xc3\xa9"},           // U+00C9 and U+00E9 differ only in case
      {"\xf0\x9f\x98\x80", "\xef\xbd\x81"},  // U+1F600, a surrogate pair, before U+FF41
      {long_name, long_name + "b"},
#else
      {"B.txt", "a.txt"}, {"_", "a"}, {"a", "ab"}, {"z", "\xe9"},
      {"\xef\xbd\x81", "\xf0\x9f\x98\x80"},  // the bytes of U+FF41 before U+1F600's
      {long_name, long_name + "b"},
#endif
  };
  for (const Order& o : orders) {
    EXPECT_TRUE(name_comes_before(o.before.c_str(), o.after.c_str())) << o.before;
    EXPECT_FALSE(name_comes_before(o.after.c_str(), o.before.c_str())) << o.before;
    EXPECT_FALSE(name_comes_before(o.before.c_str(), o.before.c_str())) << o.before;
  }
}

void* no_memory(size_t) { return nullptr; }
void* no_growth(void*, size_t) { return nullptr; }
void* allocate(size_t size) { return calloc(1, size); }

// The message and the status of a run that runs out of memory are the
// driver's (driver/failure_test.cc); the table says which allocation failed.
TEST(ExpandPattern, OutOfMemoryStopsTheListing) {
  TempDir dir;
  for (int i = 0; i < 21; ++i) write_file(dir / ("n" + std::to_string(i)), "");
  // The first allocation fails even for a pattern that matches nothing.
  NameTable first;
  EXPECT_EQ(expand_pattern(dir / "nothing*", first, Heap{no_memory, no_growth}), 0u);
  EXPECT_EQ(first.failure, ListingFailure::no_memory_for_table);
  // The 21st name finds the table full, and it cannot grow.
  NameTable grown;
  EXPECT_EQ(expand_pattern(dir / "n*", grown, Heap{allocate, no_growth}), kNameTableStep);
  EXPECT_EQ(grown.failure, ListingFailure::no_memory_to_grow);
  NameTable enough;
  EXPECT_EQ(expand_pattern(dir / "n*", enough), 21u);
  EXPECT_EQ(enough.failure, ListingFailure::none);
}

}  // namespace
}  // namespace varendil
