// SPDX-License-Identifier: MIT
// The CUPS filter: a print job's text in, its document out, run by the
// print server without a terminal.
#pragma once

namespace varendil {

/// The document type a filter writes: the right side of its .convs line.
enum class FilterOutput { pdf, postscript };

/// Runs the filter `name` with CUPS's arguments: argv[1] to argv[5] are the
/// job id, user, title, copies and options, argv[6] the file (else the text
/// comes from standard input); the document goes to standard output.
/// Messages go to the error stream with CUPS's prefixes. Returns 0 when the
/// whole document was written, 1 when the job cannot be printed (wrong
/// arguments, a bad option value: then nothing is written) or was not
/// converted in full (cancelled, or the text could not be read).
int run_cups_filter(int argc, char** argv, const char* name, FilterOutput output);

}  // namespace varendil
