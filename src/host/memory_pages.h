// SPDX-License-Identifier: MIT
// Memory in whole pages from the system, for a large table that is mostly
// empty: it takes room in the process's memory only where it is written.
#pragma once

#include <cstddef>

namespace varendil {

/// `size` bytes, all zero, in whole pages that come into the process's
/// memory when first written to (on POSIX reading them brings in none).
/// Throws std::bad_alloc when the system has no room for them.
void* zeroed_pages(size_t size);

/// Gives back the `size` bytes at `pages` that zeroed_pages gave. Never
/// fails.
void free_zeroed_pages(void* pages, size_t size);

}  // namespace varendil
