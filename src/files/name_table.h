// The list of file names that a pattern matches, in the order the directory
// search delivered them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

namespace varendil {

/// The room one name takes: the longest name the host allows and a zero.
constexpr size_t kNameEntrySize = 256;
/// The table starts with room for this many names and grows by as many.
constexpr size_t kNameTableStep = 20;

/// The matching names, filled once by expand_pattern and read by the driver.
struct NameTable {
  /// count entries of kNameEntrySize bytes, each a zero-terminated name;
  /// allocated by the Heap's functions, released with free().
  char* entries = nullptr;
  size_t count = 0;
  /// The size of `entries` in bytes.
  size_t size = 0;

  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable() { free(entries); }
};

/// The allocator the table is made with: a zero-filled allocation and a
/// resize that keeps the contents; both give null when memory is out.
struct Heap {
  void* (*allocate_zeroed)(size_t size);
  void* (*resize)(void* block, size_t size);
};

/// The process's own heap.
const Heap& system_heap();

/// The name stored in entry `index` (below table.count).
inline const char* table_name(const NameTable& table, size_t index) {
  return table.entries + index * kNameEntrySize;
}

/// Fills `table` with the names of the ordinary files that `pattern`
/// matches and returns their count (0 when none). When memory runs out it
/// prints its message and ends the process with status 255.
size_t expand_pattern(const std::string& pattern, NameTable& table,
                      const Heap& heap = system_heap());

}  // namespace varendil
