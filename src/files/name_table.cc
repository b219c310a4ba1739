#include "files/name_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/messages.h"
#include "platform/directory_search.h"

namespace varendil {

namespace {

void* allocate_zeroed(size_t size) { return calloc(1, size); }
void* resize(void* block, size_t size) { return realloc(block, size); }

[[noreturn]] void fail_out_of_memory(const char* message) {
  fputs(message, message_stream());
  fflush(message_stream());
  exit(255);
}

}  // namespace

const Heap& system_heap() {
  static const Heap heap = {allocate_zeroed, resize};
  return heap;
}

// The table grows when a name arrives and finds it full, before the name is
// stored: 20 names fit the first block, the 21st grows it to 40.
size_t expand_pattern(const std::string& pattern, NameTable& table, const Heap& heap) {
  table.size = kNameTableStep * kNameEntrySize;
  table.entries = static_cast<char*>(heap.allocate_zeroed(table.size));
  if (!table.entries) fail_out_of_memory("** ERROR : No memory enough.\n");
  table.count = 0;
  size_t since_growth = 0;
  DirectorySearch search;
  std::string name;
  for (bool found = find_first(search, pattern, name); found; found = find_next(search, name)) {
    if (since_growth == kNameTableStep) {
      since_growth = 0;
      size_t size = (table.count + kNameTableStep) * kNameEntrySize;
      void* grown = heap.resize(table.entries, size);
      if (!grown) fail_out_of_memory("** ERROR : Not enough memory.\n");
      table.entries = static_cast<char*>(grown);
      table.size = size;
    }
    char* entry = table.entries + table.count * kNameEntrySize;
    size_t length = name.size() < kNameEntrySize - 1 ? name.size() : kNameEntrySize - 1;
    memcpy(entry, name.data(), length);
    entry[length] = '\0';
    ++since_growth;
    ++table.count;
  }
  return table.count;
}

}  // namespace varendil
