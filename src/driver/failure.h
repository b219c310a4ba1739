// SPDX-License-Identifier: MIT
// Every way a run can fail: the statuses it ends with, the failures that
// end it early, the failures of one input file, and their messages. This
// is the one place that writes the "** ERROR : " prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "files/name_table.h"

namespace varendil {

/// The exit statuses of a run, named for every case that gives them.
enum class Status : int {
  /// Every file was converted.
  converted = 0,
  /// Some input file could not be read (or closed); the others were converted.
  some_file_failed = 1,
  /// The destination could not be opened, written or closed, or no file
  /// matched the pattern (-2 as an 8-bit code).
  destination_or_files_failed = 254,
  /// A parameter or an option was missing, empty, wrong or one too many, no
  /// terminal could ask for one, or memory ran out (-1 as an 8-bit code).
  parameters_or_memory_failed = 255,
};

/// A failure that ends the run early, one name for each cause.
enum class Failure {
  /// An answer left empty or cancelled with Esc: ends the run silently.
  empty_answer,
  /// A parameter is missing and there is no terminal to ask for it.
  no_terminal,
  /// More than four parameters: an unquoted pattern that the shell expanded.
  too_many_parameters,
  /// An argument in the options' place that names no option (`subject`).
  unknown_option,
  /// An option that takes a value was given none (`subject`: the option).
  option_needs_value,
  /// An option that takes no value was given one (`subject`: the option).
  option_takes_no_value,
  /// An option's value was refused (`subject`: the option's complaint).
  option_value_refused,
  /// The width answer is not a number of columns in range (`subject`).
  bad_width,
  /// The destination (`subject`) could not be opened; `error_number` says why.
  destination_not_opened,
  /// The destination "-" while standard output was closed at the start.
  destination_closed_at_start,
  /// The destination (`subject`) exists and is not one of our documents.
  destination_not_ours,
  /// The destination (`subject`) is being written by another run.
  destination_locked,
  /// The destination (`subject`) exists and cannot be read to check it.
  destination_unreadable_for_check,
  /// The destination (`subject`) is neither a printer nor a file.
  destination_not_printer_or_file,
  /// The pattern matched no file; `error_number`, when not 0, is the
  /// reason the search failed (a folder that cannot be read, a name too
  /// long, a loop of links).
  no_file_matched,
  /// The first allocation of the list of names failed.
  no_memory_for_names,
  /// A growth of the list of names failed.
  no_memory_for_more_names,
  /// Closing the destination failed; `error_number` says why.
  destination_not_closed,
};

/// What a run that ends early reports: the cause, the text the message
/// names (a file name, an option, an answer) and the system's error number
/// for the causes that have one.
struct RunFailure {
  Failure failure;
  std::string subject;
  int error_number;
  RunFailure(Failure cause, std::string text = {}, int error = 0)
      : failure(cause), subject(std::move(text)), error_number(error) {}
};

/// The failure that ends a run whose list of files stopped short for
/// `cause`; none for ListingFailure::none.
std::optional<Failure> failure_of(ListingFailure cause);

/// The status a run that ends with `failure` returns.
Status status_of(Failure failure);

/// Prints the memory message ("Not enough memory.") for a run that ran out
/// of memory anywhere, without taking any, and returns its status. Never
/// fails.
Status report_out_of_memory();

/// Prints the message of `failure` on the message stream (and the system's
/// reason on the error stream, for the causes that have one), flushed, and
/// returns its status. Never fails.
Status report_run_failure(const RunFailure& failure);

/// A failure of one input file: the run goes on with the next one.
enum class FileFailure {
  /// The file could not be opened; nothing was written for it.
  not_opened,
  /// The file could not be closed (a read failed); its pages are complete.
  not_closed,
  /// The file, which can be read only once, could not be copied for the
  /// page count of its header; nothing was written for it.
  not_copied,
};

/// Prints the message of a failure of the input file `path`, with the
/// system's reason for `error_number`. Never fails.
void report_file_failure(FileFailure failure, const std::string& path, int error_number);

/// Prints a warning on the error stream: the prefix "** WARNING : ",
/// `text`, a line end. Never fails.
void print_warning(const std::string& text);

/// Warns that `count` lines were cut at the width of `columns`, the first
/// of them line `first_line` of `first_file`, and names the option that
/// keeps them. Never fails.
void report_cut_lines(int64_t count, int columns, const std::string& first_file,
                      int64_t first_line);

}  // namespace varendil
