// SPDX-License-Identifier: MIT
// The paginator: turns one text file into printed lines and pages, in the
// output format it is given.
#pragma once

#include "io/output_stream.h"
#include "pages/layout.h"
#include "pages/page_format.h"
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
};

/// Converts the file at `path` onto `out` in `format`: what the format
/// begins a file with (and the document, for the run's first file), its
/// pages, one line per printed line; `state` follows the whole run's
/// document. Reports nothing: the outcome says what failed, errno why.
FileOutcome convert_file(const char* path, const Layout& layout, const PageFormat& format,
                         StreamState& state, TextInput& input, OutputStream& out);

/// Converts the text of the open `input` into `sink` (the format's, or the
/// destination), after the file's beginning: every page (what opens it,
/// numbered on from `state`, before its first line), line and page end.
/// No page is left open. Cannot fail; write failures show in `sink.error`.
void paginate(TextInput& input, const Layout& layout, const PageFormat& format,
              StreamState& state, OutputStream& sink);

}  // namespace varendil
