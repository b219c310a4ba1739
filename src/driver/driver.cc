// SPDX-License-Identifier: MIT
#include "driver/driver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/line_editor.h"
#include "driver/settings.h"
#include "files/name_table.h"
#include "files/pattern.h"
#include "io/messages.h"
#include "host/keyboard.h"
#include "host/paper.h"
#include "io/output_stream.h"
#include "text/text_input.h"
#include "postscript/fragments.h"
#include "pages/layout.h"
#include "pages/paginator.h"
#include "pages/paper.h"
#include "version.h"

namespace varendil {

namespace {

// Statuses of a run that ends early: -1 and -2 as 8-bit exit codes.
constexpr int kMissingAnswer = 255;
constexpr int kDestinationFailed = 254;
constexpr int kSomeFileFailed = 1;

constexpr char kUsage[] =
    "Usage: varendil [PATTERN [DESTINATION [WIDTH [ORIENTATION]]]]\n"
    "Converts the text files that PATTERN matches into one PostScript stream.\n"
    "\n"
    "  PATTERN      the files, with the wildcards * ? [...] in the last part,\n"
    "               quoted so that the shell leaves them: 'src/*.c';\n"
    "               - reads the text from standard input (a file named - is ./-)\n"
    "  DESTINATION  a file, a printer device, or - for standard output; an\n"
    "               existing file is replaced only if it already holds PostScript,\n"
    "               and only once the new stream's first byte is written\n"
    "  WIDTH        the columns a printed line holds, 1 to 32767 (sets the font size)\n"
    "  ORIENTATION  P(ortrait) or L(andscape): its first letter decides\n"
    "\n"
    "A parameter that is missing is asked for on the terminal. Editing keys:\n"
    "Left, Right, Home, End, Backspace, Del; F5 clears the line, Esc cancels,\n"
    "Enter accepts.\n"
    "\n"
    "Exit status: 0 all files converted; 1 some input file could not be read;\n"
    "254 the destination could not be opened or written (another run may be\n"
    "writing it), or no file matched; 255 a parameter was missing, empty or\n"
    "wrong, or there were more than four.\n";

int read_terminal_key(void* keyboard) { return read_key(*static_cast<Keyboard*>(keyboard)); }
int terminal_row_width(void* keyboard) { return terminal_columns(*static_cast<Keyboard*>(keyboard)); }

// Asks for one parameter: prints the prompt, lets the user edit the answer
// on the terminal, then prints `after`. An empty or cancelled answer ends
// the run silently; without a terminal the run ends at once.
std::string ask(Keyboard& keyboard, const std::string& prompt, const char* after) {
  if (!open_keyboard(keyboard)) {
    fputs("** ERROR : No terminal to ask for the parameters; give all four on the command line:\n"
          "           varendil PATTERN DESTINATION WIDTH ORIENTATION\n",
          message_stream());
    exit(kMissingAnswer);
  }
  // Raw keys before the prompt shows, so that no key typed after it meets
  // the terminal's own line editing.
  enter_raw_keys(keyboard);
  fputs(prompt.c_str(), message_stream());
  fflush(message_stream());
  std::string answer;
  edit_line(answer, prompt, KeySource{read_terminal_key, terminal_row_width, &keyboard},
            message_stream());
  leave_raw_keys(keyboard);
  fputs(after, message_stream());
  fflush(message_stream());
  if (answer.empty()) exit(kMissingAnswer);
  return answer;
}

// Opens the destination, or ends the run with its message. "-" is standard
// output, unless that was closed when the run started: the stream would
// then go nowhere.
void open_destination(OutputStream& out, const std::string& destination,
                      bool standard_output_was_closed) {
  std::string message = "** ERROR : Unable to open output file '" + destination + "'.";
  if (destination == "-" && standard_output_was_closed) {
    report_failure(message.c_str(), kClosedStreamError);
    exit(kDestinationFailed);
  }
  switch (open_output(out, destination.c_str())) {
    case OpenOutcome::opened:
      return;
    case OpenOutcome::failed:
      report_failure(message.c_str(), errno);
      break;
    case OpenOutcome::refused_not_postscript:
      report_failure_text(message.c_str(),
                          "It exists and does not hold PostScript; it was left unchanged");
      break;
    case OpenOutcome::locked_by_another_run:
      report_failure_text(message.c_str(), "It is being written by another run");
      break;
    case OpenOutcome::unreadable_for_check:
      report_failure_text(message.c_str(),
                          "It cannot be read to see whether it holds PostScript; it was left "
                          "unchanged");
      break;
    case OpenOutcome::refused_not_printer_or_file:
      report_failure_text(message.c_str(), "It is not a printer or a file; it was left unchanged");
      break;
  }
  exit(kDestinationFailed);
}

// When the PostScript goes to standard output, messages must not: with
// `destination` "-" or the file standard output writes to, they go to the
// error stream. Messages already sent to the terminal stay there.
void choose_message_stream(const char* destination) {
  if (message_stream() != stdout) return;
  if (strcmp(destination, "-") == 0 || is_standard_output(destination)) {
    send_messages_to_error_stream();
  }
}

}  // namespace

int run_varendil(int argc, char** argv) {
  // A standard stream that is closed would be given to the destination when
  // it is opened, and the console messages would land in the PostScript.
  const bool standard_output_was_closed = open_closed_standard_streams();
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("varendil %s\n", kVersion);
    return 0;
  }
  if (argc > 2) choose_message_stream(argv[2]);
  // A parameter to be asked for puts the dialogue and every message on the
  // terminal when standard output is not it: the stream, wherever it goes,
  // then carries the PostScript alone.
  if (argc < 5 && !standard_output_is_terminal()) send_messages_to_terminal();

  fprintf(message_stream(), "VARENDIL - PostScript Print Program %s, by the VARENDIL developers\n",
          kVersion);
  // An unquoted pattern that the shell expanded: the names past the fourth
  // would be taken for nothing.
  if (argc > 5) {
    fputs("** ERROR : Too many parameters; quote the pattern so that the shell leaves it: "
          "'src/*.c'\n",
          message_stream());
    fflush(message_stream());
    exit(kMissingAnswer);
  }

  Settings settings;
  Keyboard keyboard;
  settings.pattern =
      argc > 1 ? argv[1] : ask(keyboard, " Filename(s) of file to be printed : ", "\n");
  settings.destination =
      argc > 2 ? argv[2] : ask(keyboard, " Destination for file to be printed : ", "\n");

  OutputStream out;
  open_destination(out, settings.destination, standard_output_was_closed);
  choose_message_stream(settings.destination.c_str());

  settings.width =
      argc > 3 ? argv[3] : ask(keyboard, " Width in columns of file(s) to be printed : ", "\n");
  long width = parse_width(settings.width);
  if (width < kMinColumns || width > kMaxColumns) {
    fprintf(message_stream(), "** ERROR : Width '%s' is not a number of columns from %d to %d.\n",
            settings.width.c_str(), kMinColumns, kMaxColumns);
    exit(kMissingAnswer);
  }
  settings.orientation =
      argc > 4 ? argv[4] : ask(keyboard, " Print Orientation P(ortrait) or L(andscape) : ", "\n\n");
  // The host's paper when it is one of ours, else A4.
  const Paper* paper = find_paper(host_paper_name());
  const Layout layout = compute_layout(static_cast<int16_t>(width),
                                       orientation_letter(settings.orientation), paper ? *paper : kA4);
  const PageFragments fragments = format_fragments(layout);

  // The pattern "-" is standard input, as one file of that name.
  const bool from_standard_input = settings.pattern == "-";
  const PatternParts parts = split_pattern(settings.pattern);
  NameTable names;
  const size_t count = from_standard_input ? 1 : expand_pattern(settings.pattern, names);
  if (count == 0) {
    fputs("** ERROR : File(s) not found.\n", message_stream());
    fflush(message_stream());
    exit(kDestinationFailed);
  }

  TextInput input;
  StreamState stream;
  int status = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string path = "-";
    if (!from_standard_input) {
      path = parts.drive + parts.directory + table_name(names, i);
      // A file named "-" in the current directory is that file, not standard input.
      if (path == "-") path = "./-";
    }
    // Reading the destination while writing it would never end.
    if (is_destination(out, path.c_str())) {
      fprintf(message_stream(), "   Skipping %s: it is the destination\n", path.c_str());
      continue;
    }
    fprintf(message_stream(), "   Printing and converting %s to %s\n", path.c_str(),
            settings.destination.c_str());
    fflush(message_stream());  // seen before a long file, also where no line buffering is
    if (convert_file(path.c_str(), layout, fragments, stream, input, out) != FileOutcome::converted) {
      status = kSomeFileFailed;
    }
  }

  // The trailer counts the pages written, also after a read or write
  // failure; a run that converted no file has written nothing at all.
  write_trailer(out, stream);
  if (!close_output(out)) {
    report_failure("** ERROR : Unable to close output file.", errno);
    exit(kDestinationFailed);
  }
  fflush(message_stream());
  return status;
}

}  // namespace varendil
