// SPDX-License-Identifier: MIT
// The header a listing prints at the top of every page of a file: its
// name, its modification time and "Page n of m", counted within the file.
#pragma once

#include <cstdint>
#include <string>

namespace varendil {

/// What the header of every page of one file shows.
struct PageHeader {
  std::string name;  ///< the file's name as the run shows it (UTF-8)
  std::string time;  ///< its modification time, or "" when it has none
  int64_t pages = 0; ///< the file's pages, the m of "Page n of m"
};

/// The lines a header takes from a page of `lines_per_page`: itself and an
/// empty line under it where the page has room for text after both, itself
/// alone where only one line of text would be left, none where not even
/// that is.
int header_lines_for(int lines_per_page);

/// The header of page `page` (from 1) as it prints: one byte a column, in
/// the font's code (the name's characters read as the text's are) and not
/// yet escaped, at most `columns` bytes. The name stands at the left, the
/// time and "Page n of m" end at the last column; where they do not all
/// fit, the name gives way first (its end is kept, after "..."), then the
/// time, and "Page n of m" is cut last. Cannot fail.
std::string header_line(const PageHeader& header, int64_t page, int columns);

}  // namespace varendil
