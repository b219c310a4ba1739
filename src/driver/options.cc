// SPDX-License-Identifier: MIT
#include "driver/options.h"

#include <cstring>

#include "pages/paper.h"

namespace varendil {

namespace {

// Turns argv into Settings by way of one table, in which each row pairs a word with the function
// that stores what it asks for. read_command_line looks a word up with find_row, works out its
// value and calls the row's function; parameters go to take_parameter by position. The first
// parameter or `--` ends the look-up for good. option_help walks the same table, so an option and
// its usage lines stay together.
std::string ask_for_usage(Settings& settings, const std::string&) {
  settings.request = Request::show_usage;
  return "";
}

std::string ask_for_version(Settings& settings, const std::string&) {
  settings.request = Request::show_version;
  return "";
}

// To add an option: one row here, and the field it sets in Settings
// (driver/settings.h). Its `help` lines join the usage text by themselves;
// `windows_help`, when set, is what Windows' users read in their place.
constexpr OptionRow kOptions[] = {
    {"--help", false, ask_for_usage, true, nullptr},
    {"-h", false, ask_for_usage, true, nullptr},
#ifdef _WIN32
    // How Windows' own commands are asked for their help.
    {"/?", false, ask_for_usage, true, nullptr},
#endif
    {"--format", true,
     [](Settings& s, const std::string& value) {
       // Only A to Z are lowered, by hand, so the locale has no say: "PDF" becomes "pdf" and
       // matches. The complaint below quotes the value as typed.
       std::string lower = value;
       for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
       if (lower == "pdf") {
         s.format = OutputFormat::pdf;
       } else if (lower == "ps") {
         s.format = OutputFormat::postscript;
       } else {
         return "Format '" + value + "' is neither pdf nor ps.";
       }
       return std::string();
     },
     false,
     "  --format=pdf|ps\n"
     "                  write a PDF document or a PostScript stream; without it a\n"
     "                  DESTINATION ending in .pdf (any case) gets PDF, any other\n"
     "                  PostScript\n"},
    {"--version", false, ask_for_version, true, nullptr},
    {"--paper", true,
     [](Settings& s, const std::string& name) {
       // The result is stored before it is checked, so an unknown name also wipes out a paper set
       // by an earlier --paper.
       s.paper = find_paper(name);
       if (s.paper) return std::string();
       return "Paper '" + name + "' is not known; the papers are " + paper_names() + ".";
     },
     false,
     "  --paper=NAME    the sheet: A4, A3, A5, Letter or Legal, in any case\n"
     "                  (--paper=letter); without it the host's paper (PAPERSIZE,\n"
     "                  /etc/papersize), else A4\n",
     "  --paper=NAME    the sheet: A4, A3, A5, Letter or Legal, in any case\n"
     "                  (--paper=letter); without it the paper of the user's\n"
     "                  region settings, else A4\n"},
    {"--wrap", false,
     [](Settings& s, const std::string&) {
       s.listing.wrap = true;
       return std::string();
     },
     false,
     "  --wrap          a line longer than WIDTH goes on, on the next printed lines;\n"
     "                  without it the line is cut there and the run warns\n"},
    {"--header", false,
     [](Settings& s, const std::string&) {
       s.listing.header = true;
       return std::string();
     },
     false,
     "  --header        on every page the file's name, the time it was last changed\n"
     "                  and \"Page n of m\", counted within the file\n"},
    {"--line-numbers", false,
     [](Settings& s, const std::string&) {
       s.listing.line_numbers = true;
       return std::string();
     },
     false,
     "  --line-numbers  each line begins with its number in the file; WIDTH stays\n"
     "                  the text's, the number's 7 columns come on top of it\n"},
};

// The row that `word` names, alone or as NAME=VALUE; null when none does.
const OptionRow* find_row(const std::string& word) {
  for (const OptionRow& row : kOptions) {
    const size_t length = strlen(row.name);
    // The prefix alone is not enough: "--helpful" starts with "--help", but 'f' follows, so it
    // does not match, while "--help=yes" does. word[length] is read only when the word is longer
    // than the name.
    if (word.compare(0, length, row.name) == 0 &&
        (word.size() == length || word[length] == '=')) {
      return &row;
    }
  }
  return nullptr;
}

// Stores the next parameter in its place, and counts it.
void take_parameter(Settings& settings, const char* word) {
  std::string* places[] = {&settings.pattern, &settings.destination, &settings.width,
                           &settings.orientation};
  // A fifth parameter is dropped but still counted, so the caller can tell that too many were
  // given.
  if (settings.parameters_given < 4) *places[settings.parameters_given] = word;
  ++settings.parameters_given;
}

}  // namespace

std::span<const OptionRow> option_rows() { return kOptions; }

std::optional<RunFailure> read_command_line(int argc, char** argv, Settings& settings) {
  std::optional<RunFailure> failure;
  // Keeps the first failure only; later ones are ignored while reading goes on.
  auto refuse = [&failure](Failure cause, const std::string& subject) {
    if (!failure) failure = RunFailure{cause, subject};
  };
  bool in_options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (in_options && word == "--") {
      in_options = false;
      continue;
    }
    const OptionRow* row = in_options ? find_row(word) : nullptr;
    // A word such as --version with more words after it becomes the pattern: in "--version x.ps",
    // i is 1 and argc - 1 is 2. Comparing with the whole name leaves "--help=yes" an option, so
    // that its value is refused below.
    if (row && row->alone && word == row->name && i != argc - 1) {
      row = nullptr;
      in_options = false;
    }
    if (row) {
      // The first '=' splits the word, so a value may itself contain '='.
      const size_t equals = word.find('=');
      std::string value;
      if (equals != std::string::npos) {
        if (!row->takes_value) {
          refuse(Failure::option_takes_no_value, row->name);
          continue;
        }
        value = word.substr(equals + 1);
      } else if (row->takes_value) {
        if (i + 1 == argc) {
          refuse(Failure::option_needs_value, row->name);
          continue;
        }
        // The next word is the value whatever it looks like: "--paper --wrap" looks for a paper
        // called "--wrap". Moving i on keeps it from being read again as an option.
        value = argv[++i];
      }
      std::string complaint = row->set(settings, value);
      if (!complaint.empty()) refuse(Failure::option_value_refused, complaint);
      continue;
    }
    // A single dash is let through, so "-" and "-x" are parameters. Words after the end of the
    // options are not refused here either.
    if (in_options && word.size() > 2 && word.compare(0, 2, "--") == 0) {
      refuse(Failure::unknown_option, word);
      continue;
    }
    in_options = false;
    take_parameter(settings, argv[i]);
  }
  return failure;
}

std::string option_help(Host host) {
  std::string help;
  for (const OptionRow& row : kOptions) {
    // Without Windows lines of its own, a row falls back to `help`; a row with neither adds
    // nothing.
    if (host == Host::windows && row.windows_help) {
      help += row.windows_help;
    } else if (row.help) {
      help += row.help;
    }
  }
  return help;
}

}  // namespace varendil
