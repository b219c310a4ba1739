// SPDX-License-Identifier: MIT
// Where each object of a PDF document begins: the byte offsets that its
// cross-reference table lists. Objects are numbered from 1 without a gap.
// A few numbers are reserved ahead (the page tree, which every page names
// as its parent, is written last); every other object is numbered as it is
// written, so that its offset follows its predecessor's, and the table
// keeps only the difference, in as few bytes as it needs (seven bits to a
// byte): about four bytes for a page's three objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varendil {

/// The offsets of a document's objects, held while it is written.
struct ObjectTable {
  /// Numbers 1 to `reserved` are taken ahead and written out of order.
  int64_t reserved = 0;
  std::vector<uint64_t> reserved_offsets;
  /// The objects numbered after the reserved ones: each offset as its
  /// difference from the one before, seven bits to a byte, the high bit
  /// set on every byte but a difference's last; in blocks of kBlock bytes,
  /// so that the table grows without copying.
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  size_t bytes = 0;
  int64_t sequential = 0;
  uint64_t last_offset = 0;
  static constexpr size_t kBlock = 65536;
};

/// Takes the numbers 1 to `count` for objects to be written later. Only
/// before the first sequential object.
void reserve_objects(ObjectTable& table, int64_t count);

/// The number the next sequential object will get.
int64_t next_object_number(const ObjectTable& table);

/// Records that the next sequential object begins at `offset` (no smaller
/// than the last one) and returns its number.
int64_t add_object(ObjectTable& table, uint64_t offset);

/// Records that the reserved object `number` begins at `offset`.
void place_reserved(ObjectTable& table, int64_t number, uint64_t offset);

/// The count of objects numbered so far, reserved ones included.
int64_t object_count(const ObjectTable& table);

/// Length of one cross-reference entry: ten digits of offset, a space,
/// five digits of generation, a space, the kind letter and a two-byte line
/// end.
constexpr size_t kXrefEntryLength = 20;

/// The cross-reference table of every object: "xref", the subsection line,
/// the free entry of object 0 and one in-use entry per object, each
/// kXrefEntryLength bytes. Calls `emit(bytes, length)` a block at a time,
/// so that a large table needs no buffer of its size. Every reserved object
/// must have been placed.
template <typename Emit>
void write_xref(const ObjectTable& table, Emit&& emit);

/// Puts the entry "oooooooooo 00000 n \n" for `offset` at `to` (20 bytes).
void put_xref_entry(char* to, uint64_t offset);

/// Calls `visit(offset)` with the offset of each sequential object, in the
/// order of their numbers.
template <typename Visit>
void visit_sequential(const ObjectTable& table, Visit&& visit) {
  uint64_t offset = 0;
  size_t at = 0;
  for (int64_t i = 0; i < table.sequential; ++i) {
    uint64_t delta = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t byte = table.blocks[at / ObjectTable::kBlock][at % ObjectTable::kBlock];
      ++at;
      delta |= uint64_t{byte & 0x7Fu} << shift;
      if (byte < 0x80) break;
    }
    offset += delta;
    visit(offset);
  }
}

template <typename Emit>
void write_xref(const ObjectTable& table, Emit&& emit) {
  const int64_t count = object_count(table);
  std::string head = "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
  emit(head.data(), head.size());
  char block[kXrefEntryLength * 512];
  size_t used = 0;
  auto put = [&](uint64_t offset) {
    if (used == sizeof block) {
      emit(block, used);
      used = 0;
    }
    put_xref_entry(block + used, offset);
    used += kXrefEntryLength;
  };
  for (uint64_t offset : table.reserved_offsets) put(offset);
  visit_sequential(table, put);
  emit(block, used);
}

}  // namespace varendil
