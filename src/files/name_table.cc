// SPDX-License-Identifier: MIT
#include "files/name_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/directory_search.h"

namespace varendil {

namespace {

void* allocate_zeroed(size_t size) { return calloc(1, size); }
void* resize(void* block, size_t size) { return realloc(block, size); }

}  // namespace

const Heap& system_heap() {
  static const Heap heap = {allocate_zeroed, resize};
  return heap;
}

// The table grows when a name arrives and finds it full, before the name is
// stored: 20 names fit the first block, the 21st grows it to 40. The text
// of the names grows when a name does not fit it, by room for 20 more names
// of that name's length, so that it stays close to what the names take.
// The host's search delivers the names in the file system's order; once
// all are in, the starts are sorted into the host's order of names, so
// that a run reads the files in the same order everywhere. The table holds
// the only copy of the names.
size_t expand_pattern(const std::string& pattern, NameTable& table, const Heap& heap) {
  table.capacity = kNameTableStep;
  table.starts = static_cast<size_t*>(heap.allocate_zeroed(table.capacity * sizeof(size_t)));
  table.text_size = kNameTableStep * kNameTableFirstRoom;
  table.text = static_cast<char*>(heap.allocate_zeroed(table.text_size));
  table.count = 0;
  table.text_used = 0;
  table.failure = ListingFailure::none;
  table.search_error = 0;
  if (!table.starts || !table.text) {
    table.failure = ListingFailure::no_memory_for_table;
    return 0;
  }
  DirectorySearch search;
  std::string name;
  for (bool found = find_first(search, pattern, name); found; found = find_next(search, name)) {
    if (table.count == table.capacity) {
      size_t capacity = table.count + kNameTableStep;
      void* grown = heap.resize(table.starts, capacity * sizeof(size_t));
      if (!grown) {
        table.failure = ListingFailure::no_memory_to_grow;
        break;
      }
      table.starts = static_cast<size_t*>(grown);
      table.capacity = capacity;
    }
    const size_t room = name.size() + 1;
    if (table.text_size - table.text_used < room) {
      size_t size = table.text_used + kNameTableStep * room;
      void* grown = heap.resize(table.text, size);
      if (!grown) {
        table.failure = ListingFailure::no_memory_to_grow;
        break;
      }
      table.text = static_cast<char*>(grown);
      table.text_size = size;
    }
    table.starts[table.count++] = table.text_used;
    memcpy(table.text + table.text_used, name.c_str(), room);
    table.text_used += room;
  }
  table.search_error = search.error;
  const char* text = table.text;
  std::sort(table.starts, table.starts + table.count,
            [text](size_t a, size_t b) { return name_comes_before(text + a, text + b); });
  return table.count;
}

}  // namespace varendil
