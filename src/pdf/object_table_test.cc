// SPDX-License-Identifier: MIT
#include "pdf/object_table.h"

#include <string>

#include <gtest/gtest.h>

namespace varendil {
namespace {

std::string xref_of(const ObjectTable& table) {
  std::string text;
  write_xref(table, [&](const char* bytes, size_t length) { text.append(bytes, length); });
  return text;
}

TEST(ObjectTable, EntriesOfTwentyBytesInTheOrderOfNumbers) {
  ObjectTable table;
  reserve_objects(table, 1);
  EXPECT_EQ(add_object(table, 15), 2);
  EXPECT_EQ(add_object(table, 61), 3);
  place_reserved(table, 1, 1214);
  EXPECT_EQ(object_count(table), 3);
  EXPECT_EQ(xref_of(table),
            "xref\n0 4\n"
            "0000000000 65535 f \n"
            "0000001214 00000 n \n"
            "0000000015 00000 n \n"
            "0000000061 00000 n \n");
}

// Steps of every size (a content stream of more than 4 GiB among them)
// come back whole, and so does a table of more than one block.
TEST(ObjectTable, LargeOffsetsAndManyObjects) {
  ObjectTable table;
  reserve_objects(table, 1);
  std::vector<uint64_t> offsets;
  uint64_t at = 15;
  for (int i = 0; i < 40000; ++i) {
    offsets.push_back(at);
    add_object(table, at);
    at += i == 20000 ? uint64_t{1} << 33 : i % 3 == 0 ? 20000 : 97;
  }
  place_reserved(table, 1, at);
  std::vector<uint64_t> seen;
  visit_sequential(table, [&](uint64_t offset) { seen.push_back(offset); });
  EXPECT_EQ(seen, offsets);
  const std::string xref = xref_of(table);
  EXPECT_EQ(xref.size(), std::string("xref\n0 40002\n").size() + 40002 * kXrefEntryLength);
  EXPECT_NE(xref.find("\n8724567908 00000 n \n"), std::string::npos);
}

}  // namespace
}  // namespace varendil
