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

struct PartsPlan;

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

/// Where the conversion of a file stands between two of its lines: all
/// that the lines after them depend on, so that a part of the file that
/// begins there converts on its own.
struct PageState {
  /// Pages begun in the document.
  int64_t pages = 0;
  /// Lines counted on the open page; whether one is open.
  int64_t page_lines = 0;
  bool page_open = false;
  /// The file's lines counted on its earlier pages, its lines that printed
  /// no counted line, and the counted lines that went on a file line.
  int64_t lines_before_page = 0;
  int64_t uncounted = 0;
  int64_t continuations = 0;
  bool operator==(const PageState&) const = default;
};

/// Converts the text of `input`, a part of a file that ends with a line
/// end, onto `sink` from `at`, as paginate goes on from there after the
/// lines before it, and leaves in `at` where it ends; no page is ended for
/// the text's end. `first_page` is the document's pages before the file.
/// The part's cut lines are added to `report`, whose pages become the
/// file's so far. Safe on several threads at once, each with its own
/// input, sink and report. Cannot fail.
void paginate_part(TextInput& input, const Layout& layout, const PageFormat& format,
                   int64_t first_page, PageState& at, OutputStream& sink,
                   const PageHeader* header, FileReport& report);

/// Where `lines` more printed lines bring the conversion from `at`, each
/// a line of the file ended by its LF or, `continued` of them, the rest of
/// one that wrapped at the width: what a part of the file without form
/// feeds or zero bytes does. Cannot fail.
PageState after_plain_lines(const Layout& layout, const PageState& at, int64_t lines,
                            int64_t continued = 0);

/// Where a form feed brings the conversion from `at`, between two lines:
/// the page open ends, and where none is open, one of its own opens and
/// ends. Cannot fail.
PageState after_form_feed(const PageState& at);

/// Where the empty rest of a form feed's line brings the conversion from
/// `at`: it prints nothing, and counts among the lines that printed none.
/// Cannot fail.
PageState after_empty_rest(const PageState& at);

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
/// with the page being written: its end is the document's last. A large
/// regular file is converted in parts on several threads as `plan` says
/// (null: as suits the machine), into the same bytes.
void paginate(TextInput& input, const Layout& layout, const PageFormat& format,
              StreamState& state, OutputStream& sink, const PageHeader* header = nullptr,
              FileReport* report = nullptr, const volatile std::sig_atomic_t* stop = nullptr,
              const PartsPlan* plan = nullptr);

/// The pages `input`, open and not yet read, prints in `layout`: it is read
/// to its end, nothing is written. Cannot fail.
int64_t count_pages(TextInput& input, const Layout& layout);

}  // namespace varendil
