// SPDX-License-Identifier: MIT
// The look-ahead: the run's files read once before the first page, so that
// the glyphs the job needs are in the prolog and every page stands alone.
#pragma once

#include <atomic>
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
/// conversion reports it); `signals`, when given, tell a conversion made
/// meanwhile how far it has come. Never fails.
struct LookAheadSignals;
void look_ahead(GlyphSet& set, const std::vector<std::string>& paths, uint64_t part_size = 0,
                LookAheadSignals* signals = nullptr);

/// What a look-ahead tells a conversion made beside it, without glyphs, as
/// it reads.
struct LookAheadSignals {
  /// Set to 1 at the first character beyond Courier found, long before
  /// the set is complete: the conversion is to be made again.
  volatile std::sig_atomic_t met = 0;
  /// Set once the beginning of the first file (its first 64 KiB) is
  /// looked at, or there is none: a text that begins with such characters (most
  /// texts in other scripts) has set `met` by then.
  std::atomic<bool> begun{false};
  /// The most threads the look-ahead takes where `met` is not set by then
  /// (the conversion's threads then share the processors with it).
  unsigned threads_beside = 1;
};

/// As above for one file; "-" is standard input (kept in a file for a
/// second reading), read from its start in one stream.
void look_ahead(GlyphSet& set, const std::string& path);

/// Writes the warning that ends a run in which characters had no glyph, on
/// the error stream: how many, and the first one with its file and line.
/// Nothing when every character had one. Never fails.
void warn_missing_glyphs(const GlyphSet& set);

}  // namespace varendil
