// SPDX-License-Identifier: MIT
#include "driver/usage.h"

#include "driver/options.h"

namespace varendil {

namespace {

// Builds the usage text for a given host by joining fixed pieces with the option help. Pieces that
// hold on both hosts exist once, and those that differ come in pairs from which usage_text picks.
// Nothing is put between the pieces when they are joined, so each one has to bring its own line
// breaks and blank lines.
constexpr char kUsageLine[] =
    "Usage: varendil [PATTERN [DESTINATION [WIDTH [ORIENTATION]]]]\n"
    "Converts the text files that PATTERN matches into one PostScript stream,\n"
    "or into a PDF document when DESTINATION ends in .pdf (or --format=pdf).\n"
    "\n";

// POSIX: the shell expands wildcards unless they are quoted, fnmatch's
// [...] works, and "-" is standard input.
constexpr char kPosixParameters[] =
    "  PATTERN      the files, with the wildcards * ? [...] in the last part,\n"
    "               quoted so that the shell leaves them: 'src/*.c';\n"
    "               - reads the text from standard input (a file named - is ./-)\n"
    "  DESTINATION  a file, a printer device, or - for standard output; an\n"
    "               existing file is replaced only if it already holds PostScript\n"
    "               or PDF, and only once the new stream is complete\n";

// Windows: cmd.exe leaves wildcards to the program, which knows * and ?
// only (without regard to case); a name with spaces is quoted with double
// quotes; devices and printer shares take the stream.
constexpr char kWindowsParameters[] =
    "  PATTERN      the files, with the wildcards * and ? in the last part,\n"
    "               without regard to case: src\\*.c; quoted when it holds a\n"
    "               space: \"my notes\\*.txt\"; - reads the text from standard\n"
    "               input (a file named - is .\\-)\n"
    "  DESTINATION  a file, a device (LPT1, PRN, COM1, NUL), a printer share\n"
    "               (\\\\server\\printer), or - for standard output; an existing\n"
    "               file is replaced only if it already holds PostScript or PDF,\n"
    "               and only once the new stream is complete\n";

// Follows directly on either host's parameter list, so its descriptions have to start in the same
// column as theirs.
constexpr char kWidthAndOrientation[] =
    "  WIDTH        the columns a printed line holds, 1 to 32767 (sets the font size)\n"
    "  ORIENTATION  P(ortrait) or L(andscape): its first letter decides\n";

// A command line with options, continued on a second line as the host's
// shell continues one.
constexpr char kPosixOptionsExample[] =
    "  For example: varendil --paper=letter --wrap --header --line-numbers \\\n"
    "                 notes.txt notes.ps 100 P\n";
constexpr char kWindowsOptionsExample[] =
    "  For example: varendil --paper=letter --wrap --header --line-numbers ^\n"
    "                 notes.txt notes.ps 100 P\n";

// Ends with the heading of the key list, which kKeysAndStatuses goes on with; the two have to stay
// next to each other.
constexpr char kPosixKeys[] =
    "\n"
    "A parameter that is missing is asked for on the terminal. Editing keys:\n";
constexpr char kWindowsKeys[] =
    "\n"
    "A parameter that is missing is asked for on the console. Editing keys:\n";

// The statuses here are typed by hand, so a change to the program's exit codes has to be made in
// this text too.
constexpr char kKeysAndStatuses[] =
    "Left, Right, Home, End, Backspace, Del; F5 clears the line, Esc cancels,\n"
    "Enter accepts.\n"
    "\n"
    "Exit status: 0 all files converted; 1 some input file could not be read;\n"
    "254 the destination could not be opened or written (another run may be\n"
    "writing it), or no file matched; 255 a parameter was missing, empty or\n"
    "wrong, or there were more than four.\n";

}  // namespace

// The host chooses three times: the parameters, the example with options and the heading of the
// keys. Any value other than windows gets the POSIX texts.
std::string usage_text(Host host) {
  std::string text = kUsageLine;
  text += host == Host::windows ? kWindowsParameters : kPosixParameters;
  text += kWidthAndOrientation;
  const std::string options = option_help(host);
  // Without option help the heading and the example both go, so that no example shows options the
  // text does not list.
  if (!options.empty()) {
    // The example follows at once, so it starts on its own line only if the help ends with a line
    // break.
    text += "\nOptions, before the parameters (-- ends them):\n" + options;
    text += host == Host::windows ? kWindowsOptionsExample : kPosixOptionsExample;
  }
  text += host == Host::windows ? kWindowsKeys : kPosixKeys;
  return text + kKeysAndStatuses;
}

// The quotes are part of the text. Both results are string literals: they stay valid for the whole
// run and must not be freed.
const char* quoted_pattern_example(Host host) {
  return host == Host::windows ? "\"src\\*.c\"" : "'src/*.c'";
}

}  // namespace varendil
