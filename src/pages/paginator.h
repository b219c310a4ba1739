// SPDX-License-Identifier: MIT
// The paginator: turns one text file into PostScript lines and pages.
#pragma once

#include "io/output_stream.h"
#include "text/text_input.h"
#include "postscript/fragments.h"
#include "pages/layout.h"

namespace varendil {

enum class FileOutcome {
  converted,
  /// errno says why; nothing was written for the file.
  open_failed,
  /// errno says why; the file's PostScript is complete in the stream.
  close_failed,
};

/// Converts the file at `path` onto `out`: its prologue (with the stream's
/// header before it for the run's first file), its pages, one text line
/// per printed line; `state` follows the whole run's stream. Prints
/// nothing: the outcome says whether the file could be opened and closed,
/// errno why not.
FileOutcome convert_file(const char* path, const Layout& layout, const PageFragments& fragments,
                         StreamState& state, TextInput& input, OutputStream& out);

/// Converts the text of the open `input` onto `out`, which already holds the
/// file's prologue: every page (its comment, numbered on from `state`, and
/// set-up before its first line), text line and page end. No page is left
/// open. Cannot fail; write failures show when `out` is closed.
void paginate(TextInput& input, const Layout& layout, const PageFragments& fragments,
              StreamState& state, OutputStream& out);

}  // namespace varendil
