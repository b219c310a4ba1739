// SPDX-License-Identifier: MIT
// A print job's options as CUPS hands them to a filter: one text of
// name=value pairs separated by blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varendil {

/// One option of a job: its name as CUPS wrote it, and its value with the
/// quotes and backslashes taken away.
struct JobOption {
  std::string name;
  std::string value;
};

/// The options of `text` in CUPS's own form: `name=value`, a value quoted
/// with '...' or "..." or held in {...} (nested, kept as written), a
/// backslash taking the next byte as it is; a bare `name` is "true" and a
/// bare `noname` is `name` "false". A later option replaces an earlier one
/// of the same name (names compare without case). Never fails: whatever
/// does not read as an option is skipped, as CUPS skips it.
std::vector<JobOption> parse_job_options(std::string_view text);

/// Whether two option names or keywords are the same, ASCII letters compared
/// without case as CUPS compares them.
bool same_keyword(std::string_view a, std::string_view b);

/// The value of the option `name` (compared without case), or null.
const std::string* find_job_option(const std::vector<JobOption>& options, std::string_view name);

}  // namespace varendil
