// SPDX-License-Identifier: MIT
#include "driver/failure.h"

#include <cstdio>

#include "driver/usage.h"
#include "io/messages.h"
#include "pages/layout.h"

namespace varendil {

namespace {

// The start of every error message of the program, and of every warning.
constexpr char kErrorPrefix[] = "** ERROR : ";
// Kept apart from the error prefix because warnings take another route: print_warning writes them
// to stderr, while errors start on the message stream.
constexpr char kWarningPrefix[] = "** WARNING : ";

// Prints a message of its own line(s): the prefix, `text`, a line end.
void print_error(const std::string& text) {
  // Text and line end are joined first, so the message goes out in one call; the flush puts it
  // ahead of whatever is written next to another stream.
  fputs((kErrorPrefix + text + "\n").c_str(), message_stream());
  fflush(message_stream());
}

// Prints a message that the system's reason for `error_number` follows.
void print_error_with_reason(const std::string& text, int error_number) {
  // The number comes in as an argument instead of being read from errno here, since building the
  // string could change errno first.
  report_failure((kErrorPrefix + text).c_str(), error_number);
}

// Prints a message that a reason of the program's own follows.
void print_error_with_text(const std::string& text, const char* reason) {
  report_failure_text((kErrorPrefix + text).c_str(), reason);
}

// A name or answer in quotes, its control characters escaped.
std::string quoted(const std::string& text) {
  // Escaping comes before the closing quote is added, so the quotes themselves stay as they are:
  // none.txt gives 'none.txt', and an empty text gives ''.
  std::string shown = "'";
  shown += shown_name(text);
  shown += '\'';
  return shown;
}

// The memory message, as the list of names and every other allocation
// give it.
constexpr char kNotEnoughMemory[] = "Not enough memory.";

}  // namespace

// A listing that did not stop short yields an empty optional, so a caller can test the result and
// carry on. The switch has no default, which lets a compiler's enum warnings point out a cause
// added later without a case.
std::optional<Failure> failure_of(ListingFailure cause) {
  switch (cause) {
    case ListingFailure::none:
      break;
    case ListingFailure::no_memory_for_table:
      return Failure::no_memory_for_names;
    case ListingFailure::no_memory_to_grow:
      return Failure::no_memory_for_more_names;
  }
  return std::nullopt;
}

// Causes are grouped by exit status: what concerns parameters, options or memory gives 255, what
// concerns the destination or the matching of files gives 254. A new cause needs a place here and
// a message in report_run_failure.
Status status_of(Failure failure) {
  switch (failure) {
    case Failure::empty_answer:
    case Failure::no_terminal:
    case Failure::too_many_parameters:
    case Failure::unknown_option:
    case Failure::option_needs_value:
    case Failure::option_takes_no_value:
    case Failure::option_value_refused:
    case Failure::bad_width:
    case Failure::no_memory_for_names:
    case Failure::no_memory_for_more_names:
      return Status::parameters_or_memory_failed;
    case Failure::destination_not_opened:
    case Failure::destination_closed_at_start:
    case Failure::destination_not_ours:
    case Failure::destination_locked:
    case Failure::destination_unreadable_for_check:
    case Failure::destination_not_printer_or_file:
    case Failure::no_file_matched:
    case Failure::destination_not_closed:
      return Status::destination_or_files_failed;
  }
  // Reached just for a value outside the enumerators, which then counts as 255.
  return Status::parameters_or_memory_failed;
}

Status report_run_failure(const RunFailure& f) {
  const std::string& subject = f.subject;
  // Built before the switch because several destination cases share it; for the other causes it
  // goes unused.
  const std::string not_opened = "Unable to open output file " + quoted(subject) + ".";
  switch (f.failure) {
    // Prints nothing, yet still goes on to the flush and the status, so a silent end returns 255.
    case Failure::empty_answer:
      break;
    case Failure::no_terminal:
      print_error(
          "No terminal to ask for the parameters; give all four on the command line:\n"
          "           varendil PATTERN DESTINATION WIDTH ORIENTATION");
      break;
    case Failure::too_many_parameters:
      print_error(std::string("Too many parameters; quote the pattern so that the shell leaves it: ") +
                  quoted_pattern_example(kHost));
      break;
    case Failure::unknown_option:
      print_error("Unknown option " + quoted(subject) + "; varendil --help lists the options.");
      break;
    case Failure::option_needs_value:
      // The subject appears twice, quoted and then bare, to show the form to type: for --x the
      // text is "Option '--x' needs a value: --x=VALUE."
      print_error("Option " + quoted(subject) + " needs a value: " + shown_name(subject) + "=VALUE.");
      break;
    case Failure::option_takes_no_value:
      print_error("Option " + quoted(subject) + " takes no value.");
      break;
    case Failure::option_value_refused:
      // The subject is already the whole complaint, so it is printed without quotes and without
      // escaping here.
      print_error(subject);
      break;
    case Failure::bad_width:
      print_error("Width " + quoted(subject) + " is not a number of columns from " +
                  std::to_string(kMinColumns) + " to " + std::to_string(kMaxColumns) + ".");
      break;
    case Failure::destination_not_opened:
      print_error_with_reason(not_opened, f.error_number);
      break;
    case Failure::destination_closed_at_start:
      // The reason is fixed for this cause, so f.error_number is ignored.
      print_error_with_reason(not_opened, kClosedStreamError);
      break;
    case Failure::destination_not_ours:
      print_error_with_text(not_opened, "It exists and holds neither PostScript nor PDF; it was left unchanged");
      break;
    case Failure::destination_locked:
      print_error_with_text(not_opened, "It is being written by another run");
      break;
    case Failure::destination_unreadable_for_check:
      print_error_with_text(not_opened,
                            "It cannot be read to see whether it holds PostScript; it was left "
                            "unchanged");
      break;
    case Failure::destination_not_printer_or_file:
      print_error_with_text(not_opened, "It is not a printer or a file; it was left unchanged");
      break;
    case Failure::no_file_matched:
      // Zero means there is no system reason to add, as when the pattern simply matched nothing.
      if (f.error_number != 0) {
        print_error_with_reason("File(s) not found.", f.error_number);
      } else {
        print_error("File(s) not found.");
      }
      break;
    case Failure::no_memory_for_names:
      // This wording differs from kNotEnoughMemory on purpose of telling the two causes apart; the
      // death test matches both texts exactly.
      print_error("No memory enough.");
      break;
    case Failure::no_memory_for_more_names:
      print_error(kNotEnoughMemory);
      break;
    case Failure::destination_not_closed:
      print_error_with_reason("Unable to close output file.", f.error_number);
      break;
  }
  // Covers the cases that did not go through print_error, which flushes by itself.
  fflush(message_stream());
  return status_of(f.failure);
}

Status report_out_of_memory() {
  // Written in pieces from constant arrays, since print_error joins std::strings and could need
  // memory that has just run out.
  fputs(kErrorPrefix, message_stream());
  fputs(kNotEnoughMemory, message_stream());
  fputs("\n", message_stream());
  fflush(message_stream());
  return Status::parameters_or_memory_failed;
}

// Returns no status because the run goes on. The caller should pass errno straight after the
// failing call, before anything else can overwrite it.
void report_file_failure(FileFailure failure, const std::string& path, int error_number) {
  switch (failure) {
    case FileFailure::not_opened:
      print_error_with_reason("Unable to open input file " + quoted(path) + ".", error_number);
      break;
    case FileFailure::not_closed:
      print_error_with_reason("Unable to close file " + quoted(path) + ".", error_number);
      break;
    case FileFailure::not_copied:
      print_error_with_reason("Unable to copy input file " + quoted(path) +
                                  " to count its pages for the header.",
                              error_number);
      break;
  }
}

// Warnings go to the error stream whatever the messages' stream is: they
// are about the result, which may go on standard output.
void print_warning(const std::string& text) {
  // Pending messages go out first, so that they precede the warning when both streams reach the
  // same terminal.
  fflush(message_stream());
  fputs((kWarningPrefix + text + "\n").c_str(), stderr);
  fflush(stderr);
}

void report_cut_lines(int64_t count, int columns, const std::string& first_file,
                      int64_t first_line) {
  const std::string lines = count == 1 ? "1 line was" : std::to_string(count) + " lines were";
  const std::string width = std::to_string(columns) + (columns == 1 ? " column" : " columns");
  print_warning(lines + " longer than " + width + " and cut; the first: " +
                quoted(first_file) + " line " + std::to_string(first_line) +
                ". --wrap keeps them whole.");
}

}  // namespace varendil
