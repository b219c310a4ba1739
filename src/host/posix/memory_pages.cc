// SPDX-License-Identifier: MIT
#include "host/memory_pages.h"

#include <sys/mman.h>

#include <new>

namespace varendil {

// An anonymous mapping's pages are the one shared page of zeros until a
// write gives one its own.
void* zeroed_pages(size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

void free_zeroed_pages(void* pages, size_t size) {
  if (pages != nullptr) munmap(pages, size);
}

}  // namespace varendil
