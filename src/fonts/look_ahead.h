// SPDX-License-Identifier: MIT
// The look-ahead: the run's files read once before the first page, so that
// the glyphs the job needs are in the prolog and every page stands alone.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/glyph_set.h"

namespace varendil {

/// The sizes of the parts a large file is looked at in, on threads where
/// the machine has processors to spare: the most, and the least.
constexpr uint64_t kLookAheadPart = 8 << 20;
constexpr uint64_t kLookAheadLeastPart = 1 << 20;

/// Reads each regular file of `paths` once (bytes up to a Ctrl-Z, as the
/// conversion reads them) and adds to `set`, in the order the files hold
/// them, every character beyond Courier's repertoire that they hold, with
/// the count and the first place of those no font has. Only the stretches
/// with a byte of 128 or more are decoded. The files are read in parts of
/// about `part_size` bytes (0: a size between the two above, chosen for the
/// threads), several at once; the set comes out the same whatever the
/// parts and the threads. A file that cannot be read adds nothing (its
/// conversion reports it). `met`, when given, is set to 1 as soon as one
/// such character is found, long before the set is complete: a conversion
/// made meanwhile without glyphs then knows that it is to be made again.
/// Never fails.
void look_ahead(GlyphSet& set, const std::vector<std::string>& paths, uint64_t part_size = 0,
                volatile std::sig_atomic_t* met = nullptr);

/// As above for one file; "-" is standard input (kept in a file for a
/// second reading), read from its start in one stream.
void look_ahead(GlyphSet& set, const std::string& path);

/// Writes the warning that ends a run in which characters had no glyph, on
/// the error stream: how many, and the first one with its file and line.
/// Nothing when every character had one. Never fails.
void warn_missing_glyphs(const GlyphSet& set);

}  // namespace varendil
