// SPDX-License-Identifier: MIT
// The look-ahead: the run's files read once before the first page, so that
// the glyphs the job needs are in the prolog and every page stands alone.
#pragma once

#include <cstdint>
#include <string>

#include "fonts/glyph_set.h"

namespace varendil {

/// Reads the file at `path` once (bytes up to a Ctrl-Z, as the conversion
/// reads them) and adds to `set` every character beyond Courier's
/// repertoire that it holds. Only the lines with a byte of 128 or more are
/// decoded. A file that cannot be read adds nothing (its conversion reports
/// it). Never fails.
void look_ahead(GlyphSet& set, const std::string& path);

/// Writes the warning that ends a run in which characters had no glyph, on
/// the error stream: how many, and the first one with its file and line.
/// Nothing when every character had one. Never fails.
void warn_missing_glyphs(const GlyphSet& set);

}  // namespace varendil
