// SPDX-License-Identifier: MIT
// Helpers for the PDF tests: a document written from pages given by hand,
// and readers of what a written document holds.
#pragma once

#include <string>
#include <vector>

#include "pages/layout.h"

namespace varendil {

/// A file as the paginator would hand it over: its name and its pages,
/// each a list of lines already escaped.
struct HandFile {
  std::string name;
  std::vector<std::vector<std::string>> pages;
};

/// Writes the document of `files` at `layout` to `path` through the
/// destination stream, its pages compressed on `workers` threads (-1: as
/// many as the host gets), and returns its bytes.
std::string hand_fed_pdf(const std::string& path, const Layout& layout,
                         const std::vector<HandFile>& files, int workers = -1);

/// "" when `pdf` is whole and its offsets exact: the header; "startxref"
/// naming the table; "%%EOF" last; a table with /Size entries of 20 bytes,
/// the free entry first, each other entry's offset at "N 0 obj" of its
/// own number N; /Length of each stream its bytes (a length object's or
/// the dictionary's own). Otherwise what is wrong.
std::string check_pdf_structure(const std::string& pdf);

/// Every page's content stream of `pdf`, in the order they stand, inflated.
std::vector<std::string> content_streams(const std::string& pdf);

/// The object numbers the page tree lists in /Kids, in order.
std::vector<long long> page_objects(const std::string& pdf);

}  // namespace varendil

namespace varendil {

/// Whether qpdf, mutool, pdfinfo and pdftotext are all at hand.
bool have_pdf_tools();

/// "" when the PDF tools read the document at `path` without a word:
/// `qpdf --check` ends with status 0 and warns of nothing, `mutool draw`
/// and Ghostscript render every page with nothing on the error stream
/// (but mutool's notice that it has no ICC support). Otherwise what they
/// said.
std::string pdf_tool_complaints(const std::string& path);

/// What `pdfinfo` says of `path` after `key` ("Pages:", "Page size:",
/// "Page rot:"), blanks trimmed.
std::string pdf_info(const std::string& path, const std::string& key);

/// The text of page `page` (from 1) of `path`, as `pdftotext -layout`
/// reads it.
std::string pdf_page_text(const std::string& path, int page);

}  // namespace varendil
