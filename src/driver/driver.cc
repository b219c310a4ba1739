// SPDX-License-Identifier: MIT
#include "driver/driver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console/line_editor.h"
#include "driver/failure.h"
#include "driver/formats.h"
#include "driver/options.h"
#include "driver/settings.h"
#include "driver/usage.h"
#include "files/name_table.h"
#include "files/pattern.h"
#include "host/keyboard.h"
#include "host/paper.h"
#include "host/processors.h"
#include "io/messages.h"
#include "io/output_stream.h"
#include "pages/layout.h"
#include "pages/paginator.h"
#include "pages/paper.h"
#include "pages/parts.h"
#include "pdf/pdf_format.h"
#include "postscript/fragments.h"
#include "postscript/glyph_fonts.h"
#include "fonts/glyph_set.h"
#include "fonts/look_ahead.h"
#include "host/standard_input.h"
#include "text/text_input.h"
#include "version.h"

namespace varendil {

namespace {

// What one run holds from its start to its end.
struct Run {
  Run(Settings& given, bool closed) : settings(given), standard_output_was_closed(closed) {}
  Settings& settings;
  /// Standard output was closed when the run started: "-" then goes nowhere.
  bool standard_output_was_closed;
  Keyboard keyboard;
  OutputStream out;
  Layout layout;
  PageFragments fragments;
  /// The PDF being written, for a PDF run only.
  std::unique_ptr<PdfDocument> pdf;
  PageFormat format;
  /// The files to convert: `count` names from `names` after the drive and
  /// directory of `parts`, or standard input alone.
  bool from_standard_input = false;
  PatternParts parts;
  NameTable names;
  size_t count = 0;
  /// The glyphs from fonts that the files need, and how the format writes
  /// them.
  GlyphSet glyphs;
  GlyphRuns glyph_runs;
  /// Standard input was lost while it was kept for the look-ahead: the
  /// error number, else 0.
  int standard_input_lost = 0;
  /// The files that were not skipped as the destination itself, and those
  /// of them that were converted whole.
  size_t taken = 0;
  size_t converted = 0;
  /// What stops the conversion: the settings' stop (a signal), or, while
  /// the look-ahead reads beside a conversion without glyphs, its first
  /// character beyond Courier (`ahead.met`).
  const volatile std::sig_atomic_t* stop = settings.stop;
  LookAheadSignals ahead;
  /// The files whose lines of progress and failures are written: a
  /// conversion made again says nothing of them a second time.
  size_t said = 0;
};

using Step = std::optional<RunFailure>;

int read_terminal_key(void* keyboard) { return read_key(*static_cast<Keyboard*>(keyboard)); }
int terminal_row_width(void* keyboard) { return terminal_columns(*static_cast<Keyboard*>(keyboard)); }

// Fills `answer` from the terminal unless the command line gave parameter
// number `index` (0 to 3): prints the prompt, lets the user edit the answer
// on the terminal, then prints `after`. An empty or cancelled answer ends
// the run silently; without a terminal the run ends at once.
Step ask(Run& run, int index, const char* prompt, const char* after, std::string& answer) {
  if (run.settings.parameters_given > index) return std::nullopt;
  if (!open_keyboard(run.keyboard)) return RunFailure{Failure::no_terminal};
  // Raw keys before the prompt shows, so that no key typed after it meets
  // the terminal's own line editing.
  enter_raw_keys(run.keyboard);
  fputs(prompt, message_stream());
  fflush(message_stream());
  answer.clear();
  edit_line(answer, prompt, KeySource{read_terminal_key, terminal_row_width, &run.keyboard},
            message_stream());
  leave_raw_keys(run.keyboard);
  fputs(after, message_stream());
  fflush(message_stream());
  if (answer.empty()) return RunFailure{Failure::empty_answer};
  return std::nullopt;
}

// When the PostScript goes to standard output, messages must not: with
// `destination` "-" or the file standard output writes to, they go to the
// error stream. Messages already sent to the terminal stay there.
void choose_message_stream(const std::string& destination) {
  if (message_stream() != stdout) return;
  if (destination == "-" || is_standard_output(destination.c_str())) {
    send_messages_to_error_stream();
  }
}

// The pattern and the destination, from the command line or the terminal.
// An unquoted pattern that the shell expanded ends the run: the names past
// the fourth would be taken for nothing.
Step gather_pattern_and_destination(Run& run) {
  if (run.settings.parameters_given > 4) return RunFailure{Failure::too_many_parameters};
  if (Step f = ask(run, 0, " Filename(s) of file to be printed : ", "\n", run.settings.pattern)) {
    return f;
  }
  return ask(run, 1, " Destination for file to be printed : ", "\n", run.settings.destination);
}

// Opens the destination; then the messages leave standard output if the
// stream goes there. "-" is standard output, unless that was closed when
// the run started: the stream would then go nowhere.
Step open_destination(Run& run) {
  const std::string& destination = run.settings.destination;
  if (destination == "-" && run.standard_output_was_closed) {
    return RunFailure{Failure::destination_closed_at_start, destination};
  }
  switch (open_output(run.out, destination.c_str(), kOurDocumentSignatures)) {
    case OpenOutcome::opened:
      break;
    case OpenOutcome::failed:
      return RunFailure{Failure::destination_not_opened, destination, errno};
    case OpenOutcome::refused_not_ours:
      return RunFailure{Failure::destination_not_ours, destination};
    case OpenOutcome::locked_by_another_run:
      return RunFailure{Failure::destination_locked, destination};
    case OpenOutcome::unreadable_for_check:
      return RunFailure{Failure::destination_unreadable_for_check, destination};
    case OpenOutcome::refused_not_printer_or_file:
      return RunFailure{Failure::destination_not_printer_or_file, destination};
  }
  choose_message_stream(destination);
  return std::nullopt;
}

// The width and the orientation, from the command line or the terminal,
// and the layout and page fragments they give.
Step gather_width_and_orientation(Run& run) {
  Settings& settings = run.settings;
  if (Step f = ask(run, 2, " Width in columns of file(s) to be printed : ", "\n", settings.width)) {
    return f;
  }
  const long width = parse_width(settings.width);
  if (width < kMinColumns || width > kMaxColumns) {
    return RunFailure{Failure::bad_width, settings.width};
  }
  if (Step f = ask(run, 3, " Print Orientation P(ortrait) or L(andscape) : ", "\n\n",
                   settings.orientation)) {
    return f;
  }
  // The paper the option names, else the host's when it is one of ours,
  // else A4.
  const Paper* paper = settings.paper ? settings.paper : find_paper(host_paper_name());
  run.layout = compute_layout(static_cast<int16_t>(width), orientation_letter(settings.orientation),
                              paper ? *paper : kA4, settings.listing);
  if (writes_pdf(settings)) {
    run.pdf = std::make_unique<PdfDocument>();
    prepare_pdf(*run.pdf, run.layout);
    run.format = pdf_format(*run.pdf);
  } else {
    // The geometry stays landscape's; only the turn is left out.
    if (settings.turned_downstream) run.layout.landscape = false;
    run.fragments = format_fragments(run.layout);
    run.format = postscript_format(run.fragments);
  }
  return std::nullopt;
}

// The names the pattern matches; the pattern "-" is standard input, as one
// file of that name.
Step list_files(Run& run) {
  const std::string& pattern = run.settings.pattern;
  run.from_standard_input = pattern == "-";
  run.parts = split_pattern(pattern);
  run.count = run.from_standard_input ? 1 : expand_pattern(pattern, run.names);
  if (std::optional<Failure> f = failure_of(run.names.failure)) return RunFailure{*f};
  // A search that ran out of memory is out of memory, not a missing file:
  // it ends the run as every other allocation that fails.
  if (run.count == 0 && run.names.search_error == ENOMEM) throw std::bad_alloc();
  if (run.count == 0) return RunFailure{Failure::no_file_matched, "", run.names.search_error};
  return std::nullopt;
}

// The path of the run's file number `i`.
std::string path_of(const Run& run, size_t i) {
  if (run.from_standard_input) return "-";
  std::string path = run.parts.drive + run.parts.directory + table_name(run.names, i);
  // A file named "-" in the current directory is that file, not standard input.
  return path == "-" ? "./-" : path;
}

void use_glyphs(Run& run);

// The named files of the run, less the destination itself: the
// look-ahead reads them all at once, on threads.
std::vector<std::string> files_to_look_at(const Run& run) {
  std::vector<std::string> files;
  for (size_t i = 0; i < run.count; ++i) {
    std::string path = path_of(run, i);
    if (!is_destination(run.out, path.c_str())) files.push_back(std::move(path));
  }
  return files;
}

// The glyphs from fonts that the files need beyond Courier, read ahead
// before the first page, so that the document's beginning holds them (the
// PostScript prolog, the PDF's fonts) and every page stands alone.
// Standard input is kept in a temporary file for it, unless it is a file
// already: what it holds before its producer pauses, so that a slow
// producer's pages are not held back (what comes later prints its
// characters beyond the look-ahead's as their stand-ins).
void gather_glyphs(Run& run) {
  if (!run.glyphs.enabled) return;
  if (!run.from_standard_input) {
    look_ahead(run.glyphs, files_to_look_at(run));
  } else if (!standard_input_was_closed()) {
    switch (ready_standard_input_for_second_reading()) {
      case SecondReading::ready:
        look_ahead(run.glyphs, "-");
        rewind_standard_input();
        break;
      case SecondReading::not_kept:
        break;  // read once, without its glyphs
      case SecondReading::lost:
        run.standard_input_lost = errno;
        break;
    }
  }
  // The outlines are taken: the font files are needed no more.
  close_fonts(run.glyphs);
  use_glyphs(run);
}

// Gives the formats the glyphs that the look-ahead found.
void use_glyphs(Run& run) {
  if (run.glyphs.glyphs.empty()) return;
  if (run.pdf) {
    use_pdf_glyphs(run.format, *run.pdf, run.glyphs, run.glyph_runs);
    return;
  }
  run.fragments.glyphs = &run.glyphs;
  run.fragments.glyph_size = run.layout.font_size;
  run.glyph_runs = postscript_glyph_runs(run.glyphs);
  run.format.glyphs = &run.glyph_runs;
}

// Converts every listed file into the destination, with a line of progress
// for each; a file that cannot be read is reported and the next one taken.
Status convert_each(Run& run) {
  TextInput input;
  StreamState stream;
  Status status = Status::converted;
  // The lines cut at the width in all the files, and where the first was.
  int64_t cut_lines = 0;
  std::string first_cut_file;
  int64_t first_cut_line = 0;
  for (size_t i = 0; i < run.count; ++i) {
    // A stop ended the document with the last file's page: no more files.
    if (run.stop != nullptr && *run.stop != 0) break;
    const std::string path = path_of(run, i);
    // A file is told of once, also where its conversion is made again.
    const bool tells = i >= run.said;
    run.said = tells ? i + 1 : run.said;
    auto report_failure = [&](FileFailure failure, int error) {
      if (tells) report_file_failure(failure, path, error);
    };
    // Reading the destination while writing it would never end.
    if (is_destination(run.out, path.c_str())) {
      if (tells) {
        fprintf(message_stream(), "   Skipping %s: it is the destination\n", shown_name(path).c_str());
      }
      continue;
    }
    ++run.taken;
    if (tells) {
      fprintf(message_stream(), "   Printing and converting %s to %s\n", shown_name(path).c_str(),
              shown_name(run.settings.destination).c_str());
      fflush(message_stream());  // seen before a long file, also where no line buffering is
    }
    // Standard input closed when the run started is no empty file: it
    // cannot be read at all.
    if (run.from_standard_input && standard_input_was_closed()) {
      report_failure(FileFailure::not_opened, kClosedStreamError);
      status = Status::some_file_failed;
      continue;
    }
    if (path == "-" && run.standard_input_lost != 0) {
      report_failure(FileFailure::not_opened, run.standard_input_lost);
      status = Status::some_file_failed;
      continue;
    }
    FileReport report;
    const char* shown = run.settings.shown_name.empty() ? nullptr : run.settings.shown_name.c_str();
    const FileOutcome outcome =
        convert_file(path.c_str(), run.layout, run.format, stream, input, run.out, shown, &report,
                     run.stop);
    if (report.cut_lines > 0 && cut_lines == 0) {
      first_cut_file = shown ? shown : path;
      first_cut_line = report.first_cut_line;
    }
    cut_lines += report.cut_lines;
    switch (outcome) {
      case FileOutcome::converted:
        ++run.converted;
        break;
      case FileOutcome::copy_failed:
        report_failure(FileFailure::not_copied, errno);
        status = Status::some_file_failed;
        break;
      case FileOutcome::open_failed:
        report_failure(FileFailure::not_opened, errno);
        status = Status::some_file_failed;
        break;
      case FileOutcome::close_failed:
        report_failure(FileFailure::not_closed, errno);
        status = Status::some_file_failed;
        break;
      case FileOutcome::write_failed:
        break;
    }
    // The stream goes nowhere: no more input is read, and the close says why.
    if (outcome == FileOutcome::write_failed) break;
  }
  // A conversion that the look-ahead stopped is made again: what it made
  // goes, unfinished and untold.
  if (run.stop == &run.ahead.met && run.ahead.met != 0) return status;
  // The trailer counts the pages written, also after a read or write
  // failure; a run that converted no file has written nothing at all.
  run.format.end_document(run.format, run.out, stream);
  if (cut_lines > 0) report_cut_lines(cut_lines, run.layout.columns, first_cut_file, first_cut_line);
  return status;
}

// The look-ahead on a thread of its own, which is waited for on every way
// out; what went wrong in it (memory that ran out) is kept for the run's
// thread.
struct LookingAhead {
  std::thread thread;
  std::exception_ptr failure;
  LookingAhead() = default;
  LookingAhead(const LookingAhead&) = delete;
  LookingAhead& operator=(const LookingAhead&) = delete;
  ~LookingAhead() {
    if (thread.joinable()) thread.join();
  }
};

// A PostScript run of named files into a file that can be begun again is
// converted without glyphs while the look-ahead reads the same files
// beside it: a text that holds no character beyond Courier (most
// listings) then waits for no look-ahead, and its stream is the one it
// would have been. The first character the look-ahead finds stops that
// conversion, which is then made again from the start with the glyphs, as
// if the look-ahead had come first. False, with nothing done, for any
// other run (or where no thread can be had), which the look-ahead then
// reads before it is converted.
bool convert_while_looking_ahead(Run& run, Status& status) {
  if (!run.glyphs.enabled || run.pdf || run.from_standard_input || run.settings.stop != nullptr ||
      !run.out.may_start_again) {
    return false;
  }
  const std::vector<std::string> files = files_to_look_at(run);
  // Beside the conversion, the look-ahead takes the processors that its
  // threads (those that convert the parts, the one that writes, the run's
  // own) leave.
  const int busy = parts_plan_for_machine().threads + 2;
  run.ahead.threads_beside = static_cast<unsigned>(std::max(1, usable_processors() - busy));
  LookingAhead ahead;
  try {
    ahead.thread = std::thread([&run, &files, &ahead] {
      try {
        look_ahead(run.glyphs, files, 0, &run.ahead);
        close_fonts(run.glyphs);
      } catch (...) {
        ahead.failure = std::current_exception();
        run.ahead.met = 1;
      }
      run.ahead.begun.store(true);
    });
  } catch (const std::system_error&) {
    return false;
  }
  // The conversion begins once the text's beginning is looked at: where it
  // begins with such a character, it is then not made in vain, and the
  // look-ahead's threads start without the conversion's beside them.
  while (!run.ahead.begun.load()) std::this_thread::yield();
  run.stop = &run.ahead.met;
  status = convert_each(run);
  ahead.thread.join();
  if (ahead.failure) std::rethrow_exception(ahead.failure);
  run.stop = run.settings.stop;
  if (run.ahead.met == 0) return true;
  start_output_again(run.out);
  run.taken = 0;
  run.converted = 0;
  use_glyphs(run);
  status = convert_each(run);
  return true;
}

// Closes the destination: the stream is complete only when this succeeds.
// A run that converted no file whole (every input failed to open or to be
// read) leaves a file that it would replace as it was; one whose write
// failed is closed, so that the close reports the failure.
Step close_destination(Run& run) {
  const bool closed = run.converted > 0 || run.out.error != 0 ? close_output(run.out)
                                                              : abandon_output(run.out);
  if (!closed) return RunFailure{Failure::destination_not_closed, "", errno};
  return std::nullopt;
}

}  // namespace

Status run_conversion(Settings& settings, bool standard_output_was_closed) {
  Run run(settings, standard_output_was_closed);
  Step failure = gather_pattern_and_destination(run);
  if (!failure) failure = open_destination(run);
  if (!failure) failure = gather_width_and_orientation(run);
  if (!failure) failure = list_files(run);
  if (failure) return report_run_failure(*failure);
  use_environment_fonts(run.glyphs);
  Status status;
  if (!convert_while_looking_ahead(run, status)) {
    gather_glyphs(run);
    status = convert_each(run);
  }
  if (Step f = close_destination(run)) return report_run_failure(*f);
  // Every match was the destination itself: no file to convert was found.
  if (run.taken == 0) return report_run_failure(RunFailure{Failure::no_file_matched});
  warn_missing_glyphs(run.glyphs);
  fflush(message_stream());
  return status;
}

namespace {

// Memory held back for the first allocation that fails: the exception
// that reports it needs a little memory of its own, which an address
// space that is nearly full may no longer give (the runtime then ends the
// process instead of throwing). Given back when it is needed.
// Atomic: the PDF writer's compressing threads allocate too.
std::atomic<void*> memory_in_reserve{nullptr};

// The new-handler: gives the reserve back, so that the exception and the
// memory message find room, and fails the allocation.
void give_back_reserve() {
  free(memory_in_reserve.exchange(nullptr));
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// The run itself; run_varendil adds what ends it when memory runs out.
int run_program(int argc, char** argv) {
  // A standard stream that is closed would be given to the destination when
  // it is opened, and the console messages would land in the PostScript.
  const bool standard_output_was_closed = open_closed_standard_streams();
  Settings settings;
  const std::optional<RunFailure> wrong_option = read_command_line(argc, argv, settings);
  if (!wrong_option && settings.request == Request::show_usage) {
    fputs(usage_text(kHost).c_str(), stdout);
    return 0;
  }
  if (!wrong_option && settings.request == Request::show_version) {
    printf("varendil %s\n", kVersion);
    return 0;
  }
  if (settings.parameters_given > 1) choose_message_stream(settings.destination);
  // A parameter to be asked for puts the dialogue and every message on the
  // terminal when standard output is not it: the stream, wherever it goes,
  // then carries the PostScript alone.
  if (!wrong_option && settings.parameters_given < 4 && !standard_output_is_terminal()) {
    send_messages_to_terminal();
  }
  fprintf(message_stream(), "VARENDIL - PostScript Print Program %s, by the VARENDIL developers\n",
          kVersion);
  // Without even the reserve, no allocation could be reported: the run
  // ends here, before it opens anything.
  if (memory_in_reserve == nullptr) return static_cast<int>(report_out_of_memory());
  if (wrong_option) return static_cast<int>(report_run_failure(*wrong_option));
  return static_cast<int>(run_conversion(settings, standard_output_was_closed));
}

}  // namespace

// Memory that runs out anywhere (a buffer, a name, a page of the PDF
// writer) ends the run with the memory message, never an abort: the stack
// unwinds, and what it held is given back before the message is printed.
int run_varendil(int argc, char** argv) {
  // Small enough to come from the heap, not from a mapping of its own.
  memory_in_reserve = malloc(16 * 1024);
  if (memory_in_reserve) std::set_new_handler(give_back_reserve);
  int status;
  try {
    status = run_program(argc, argv);
  } catch (const std::bad_alloc&) {
    status = static_cast<int>(report_out_of_memory());
  }
  std::set_new_handler(nullptr);
  free(memory_in_reserve.exchange(nullptr));
  return status;
}

}  // namespace varendil
