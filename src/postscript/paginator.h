// The paginator: turns one text file into PostScript lines and pages.
#pragma once

#include "platform/output_stream.h"
#include "platform/text_input.h"
#include "postscript/fragments.h"
#include "postscript/layout.h"

namespace varendil {

enum class FileOutcome {
  converted,
  /// Reported; nothing was written for the file.
  open_failed,
  /// Reported; the file's PostScript is complete in the stream.
  close_failed,
};

/// Converts the file at `path` onto `out`: its prologue, its pages, one
/// text line per printed line. A file that cannot be opened or closed is
/// reported on the console; the outcome says which.
FileOutcome convert_file(const char* path, const Layout& layout, const PageFragments& fragments,
                         TextInput& input, OutputStream& out);

/// Converts the text of the open `input` onto `out`, which already holds the
/// file's prologue and first page set-up: every text line, page end and
/// further set-up. Cannot fail; write failures show when `out` is closed.
void paginate(TextInput& input, const Layout& layout, const PageFragments& fragments,
              OutputStream& out);

}  // namespace varendil
