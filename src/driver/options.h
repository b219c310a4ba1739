// SPDX-License-Identifier: MIT
// The command line: the options, a table of what each one sets in the
// run's settings, and the four parameters after them.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "driver/failure.h"
#include "driver/settings.h"
#include "driver/usage.h"

namespace varendil {

/// One option of the command line. An option is a word before the
/// parameters; `--` ends the options, and so does the first word that is
/// not one. A word beginning with "--" that names no option is refused.
struct OptionRow {
  /// The word as typed: "--help", "-h".
  const char* name;
  /// Whether it takes a value, as NAME=VALUE or as the next word.
  bool takes_value;
  /// Sets what the option stands for in `settings`; returns "" when
  /// `value` is accepted, else the message that refuses it (without the
  /// error prefix). `value` is "" for an option without one.
  std::string (*set)(Settings& settings, const std::string& value);
  /// The option acts only as the last word of the command line; before a
  /// parameter the word is the pattern, as `--help` and `--version` always
  /// were when not alone.
  bool alone;
  /// The option's lines in the usage text, each ending in "\n", or null
  /// for none.
  const char* help;
  /// The lines as Windows' users read them, where they differ from `help`.
  const char* windows_help = nullptr;
};

/// The options, in the order the usage text lists them.
std::span<const OptionRow> option_rows();

/// Reads argv[1] to argv[argc - 1] into `settings`: the options, then the
/// parameters (counted in settings.parameters_given, also beyond four).
/// Returns the first wrong option; the words after it are still read, so
/// that the messages go where the parameters say.
std::optional<RunFailure> read_command_line(int argc, char** argv, Settings& settings);

/// The usage text's lines for the options that have them, as `host`'s
/// users read them; "" when none has.
std::string option_help(Host host);

}  // namespace varendil
