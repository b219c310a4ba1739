// SPDX-License-Identifier: MIT
#include "host/memory_pages.h"

#include <windows.h>

#include <new>

namespace varendil {

// Committed pages are zero, and join the working set when first touched.
void* zeroed_pages(size_t size) {
  void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) throw std::bad_alloc();
  return pages;
}

void free_zeroed_pages(void* pages, size_t /*size*/) {
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace varendil
