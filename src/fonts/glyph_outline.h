// SPDX-License-Identifier: MIT
// What every format's glyph fonts write alike: a glyph's name after its
// character, and its outline as numbers and the format's path words.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "fonts/glyph_set.h"

namespace varendil {

/// The name a glyph has in a document's font, after its character:
/// uniXXXX in the Basic Multilingual Plane, uXXXXX (or six digits) beyond.
std::string glyph_name(char32_t c);

/// The words a format draws an outline with, each with its space after it.
struct OutlineWords {
  const char* move;
  const char* line;
  const char* curve;
  const char* close;
};

/// Appends each of `values` in decimal, each followed by a space.
void append_numbers(std::string& text, std::initializer_list<long> values);

/// Appends an outline in whole units of the cell (glyph_cells'), each step
/// its points then its word, eight steps a line; nothing for an empty one.
void append_outline(std::string& text, const std::vector<CellStep>& path, const OutlineWords& words);

}  // namespace varendil
