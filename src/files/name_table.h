// SPDX-License-Identifier: MIT
// The list of file names that a pattern matches, in the host's order of
// names.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

namespace varendil {

/// The table starts with room for this many names and grows by as many.
constexpr size_t kNameTableStep = 20;
/// The room for text that the first block gives each name, zero included.
constexpr size_t kNameTableFirstRoom = 16;

/// Why a listing stopped short, if it did.
enum class ListingFailure {
  none,
  /// The first allocation of the table failed.
  no_memory_for_table,
  /// A growth of the table failed; the names before it are in the table.
  no_memory_to_grow,
};

/// The matching names, filled once by expand_pattern and read by the driver.
/// The names are packed, so that its memory follows their lengths.
struct NameTable {
  /// The names back to back, each ending in a zero: `text_used` bytes of
  /// `text_size`. Allocated by the Heap's functions, released with free().
  char* text = nullptr;
  size_t text_used = 0;
  size_t text_size = 0;
  /// Where name k begins in `text`, for the `count` names; room for
  /// `capacity`, which grows by kNameTableStep. Allocated like `text`.
  size_t* starts = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  /// Set when memory ran out while the table was filled.
  ListingFailure failure = ListingFailure::none;
  /// The host's error number when the search failed for another reason
  /// than no match (see DirectorySearch::error); 0 otherwise.
  int search_error = 0;

  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable() {
    free(text);
    free(starts);
  }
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
  return table.text + table.starts[index];
}

/// Fills `table` with the names of the ordinary files that `pattern`
/// matches, sorted by name_comes_before, and returns their count (0 when
/// none). When memory runs out it stops there, says so in table.failure
/// and returns the count of the names it holds. Prints nothing.
size_t expand_pattern(const std::string& pattern, NameTable& table,
                      const Heap& heap = system_heap());

}  // namespace varendil
