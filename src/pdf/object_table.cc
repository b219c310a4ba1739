// SPDX-License-Identifier: MIT
#include "pdf/object_table.h"

namespace varendil {

// Each reserved slot holds 0 until place_reserved fills it. Later numbers are counted on from
// `reserved`, so changing it after add_object would renumber objects already referred to.
void reserve_objects(ObjectTable& table, int64_t count) {
  table.reserved = count;
  table.reserved_offsets.assign(static_cast<size_t>(count), 0);
}

int64_t next_object_number(const ObjectTable& table) {
  return table.reserved + table.sequential + 1;
}

int64_t object_count(const ObjectTable& table) { return table.reserved + table.sequential; }

// The first sequential object's difference is from offset 0.
int64_t add_object(ObjectTable& table, uint64_t offset) {
  uint64_t delta = offset - table.last_offset;
  // Runs at least once, so even a difference of 0 takes one byte and visit_sequential finds one
  // value per object.
  do {
    if (table.bytes % ObjectTable::kBlock == 0) {
      table.blocks.push_back(std::make_unique<uint8_t[]>(ObjectTable::kBlock));
    }
    // The low seven bits go first: a difference of 200 is stored as 0xC8, 0x01.
    const uint8_t low = static_cast<uint8_t>(delta & 0x7F);
    delta >>= 7;
    table.blocks.back()[table.bytes % ObjectTable::kBlock] = delta != 0 ? low | 0x80 : low;
    ++table.bytes;
  } while (delta != 0);
  table.last_offset = offset;
  ++table.sequential;
  return table.reserved + table.sequential;
}

void place_reserved(ObjectTable& table, int64_t number, uint64_t offset) {
  table.reserved_offsets[static_cast<size_t>(number - 1)] = offset;
}

void put_xref_entry(char* to, uint64_t offset) {
  for (int i = 9; i >= 0; --i) {
    to[i] = static_cast<char>('0' + offset % 10);
    offset /= 10;
  }
  static constexpr char kRest[] = " 00000 n \n";
  // Copies ten bytes without the terminating NUL, which would overrun the 20-byte entry.
  for (size_t i = 0; i < 10; ++i) to[10 + i] = kRest[i];
}

}  // namespace varendil
