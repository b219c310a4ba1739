// SPDX-License-Identifier: MIT
// The paginator: turns one text file into printed lines and pages, in the
// output format it is given.
#pragma once

#include <csignal>

#include "io/output_stream.h"
#include "pages/layout.h"
#include "pages/page_format.h"
#include "pages/page_header.h"
#include "text/text_input.h"

namespace varendil {

/// How one file's conversion went; the driver reports it.
enum class FileOutcome {
  converted,
  /// Nothing was written for the file; errno says why.
  open_failed,
  /// The file's pages are complete in the stream, but reading or closing
  /// the file failed; errno says why.
  close_failed,
  /// Nothing was written for the file: it could be read only once, and
  /// the copy that a header's page count needs could not be made; errno
  /// says why.
  copy_failed,
  /// A write to the destination (or the format's sink) failed: no more of
  /// the file was read, and the run goes no further; the destination's
  /// close reports the failure.
  write_failed,
};

/// What one file's conversion found, for the run's messages.
struct FileReport {
  /// Lines cut at the width that lost more than blanks, and the number in
  /// the file of the first of them (from 1; 0 while none was cut).
  int64_t cut_lines = 0;
  int64_t first_cut_line = 0;
  /// The pages the file printed.
  int64_t pages = 0;
};

/// Converts the file at `path` onto `out` in `format`: what the format
/// begins a file with (and the document, for the run's first file), its
/// pages, one line per printed line; `state` follows the whole run's
/// document. Reports nothing: the outcome says what failed, errno why.
/// With a header (`layout.header_lines`), each page's header shows
/// `shown_name` (null: `path`), the file's time and its page count, for
/// which the file is read twice. `report`, when given, receives what the
/// conversion found. `stop` (null: never) as for paginate.
FileOutcome convert_file(const char* path, const Layout& layout, const PageFormat& format,
                         StreamState& state, TextInput& input, OutputStream& out,
                         const char* shown_name = nullptr, FileReport* report = nullptr,
                         const volatile std::sig_atomic_t* stop = nullptr);

/// Converts the text of the open `input` into `sink` (the format's, or the
/// destination), after the file's beginning: every page (what opens it,
/// numbered on from `state`, before its first line), line and page end.
/// No page is left open. Cannot fail; write failures show in `sink.error`.
/// `header` (null: none) is put at the top of every page where the layout
/// gives it lines; `report` (null: none) receives what the conversion found.
/// Once `*stop` is set (a signal handler's flag; null: never), the text ends
/// with the page being written: its end is the document's last.
void paginate(TextInput& input, const Layout& layout, const PageFormat& format,
              StreamState& state, OutputStream& sink, const PageHeader* header = nullptr,
              FileReport* report = nullptr, const volatile std::sig_atomic_t* stop = nullptr);

/// The pages `input`, open and not yet read, prints in `layout`: it is read
/// to its end, nothing is written. Cannot fail.
int64_t count_pages(TextInput& input, const Layout& layout);

}  // namespace varendil
