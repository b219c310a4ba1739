// SPDX-License-Identifier: MIT
// A large file converted in parts, several at once: each part is whole
// lines, converted on a thread of its own from where the lines before it
// leave the pages, and the parts' bytes go out in the file's order, the
// same bytes as one pass over the file would write.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "io/output_stream.h"
#include "pages/layout.h"
#include "pages/page_format.h"
#include "pages/page_header.h"
#include "pages/paginator.h"
#include "text/text_input.h"

namespace varendil {

/// How a file is cut into parts, and how many threads convert them.
struct PartsPlan {
  /// Part k takes the lines that end after byte k * part_size of the text
  /// and through the first LF after byte (k + 1) * part_size.
  size_t part_size = 32 * 1024;
  /// Threads that convert parts beside the run's thread, which writes
  /// them out; 0: the file is converted in one pass.
  int threads = 0;
};

/// The plan for this machine: a few threads where it has the processors.
PartsPlan parts_plan_for_machine();

/// Converts the text at the start of the open `input`, a regular file not
/// yet read, onto `sink` from `at` in parts (as paginate_part does, with
/// `first_page`, `header` and `report` as there), for as far as its lines
/// let whole parts be cut, and leaves in `at` where they end. Returns the
/// offset in the file where the rest of the text begins, which the caller
/// converts after read_again_from: the rest is the file's last part, or
/// what follows a line that runs more than 4 KiB past a part's end, a
/// Ctrl-Z, a part whose bytes are far more than its text's, a shortage of
/// memory, a write failure or a `stop`. Returns -1, having read and written nothing, where parts do not
/// serve: a small file, an input that is no regular file, a format that
/// finishes each page itself, a plan without threads, or when no thread
/// can be started. Cannot fail.
int64_t convert_in_parts(TextInput& input, const Layout& layout, const PageFormat& format,
                         int64_t first_page, PageState& at, OutputStream& sink,
                         const PageHeader* header, FileReport& report,
                         const volatile std::sig_atomic_t* stop, const PartsPlan& plan);

}  // namespace varendil
