// SPDX-License-Identifier: MIT
#include "driver/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varendil {
namespace {

// Runs read_command_line on word lists and checks the settings and the failure it leaves. The
// helper read builds an argv from the words and returns both results in one Read. Two table-driven
// tests cover accepted and refused command lines, and a last one checks the option table itself.
struct Read {
  Settings settings;
  std::optional<RunFailure> failure;
};

Read read(std::vector<std::string> words) {
  // Reading starts at argv[1], so a program name has to fill argv[0].
  words.insert(words.begin(), "varendil");
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, so that vector must not change from here until
  // the call returns.
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null follows the C convention for argv and is not counted in argc, which comes
  // from words.size().
  argv.push_back(nullptr);
  Read r;
  r.failure = read_command_line(static_cast<int>(words.size()), argv.data(), r.settings);
  return r;
}

TEST(Options, ParametersFollowTheOptions) {
  struct {
    std::vector<std::string> words;
    Request request;
    int given;
    const char* pattern;
    const char* destination;
  } cases[] = {
      {{}, Request::convert, 0, "", ""},
      {{"a*", "out.ps", "80", "P"}, Request::convert, 4, "a*", "out.ps"},
      {{"a*", "out.ps", "80", "P", "extra"}, Request::convert, 5, "a*", "out.ps"},
      {{"--help"}, Request::show_usage, 0, "", ""},
      {{"-h"}, Request::show_usage, 0, "", ""},
      {{"--version"}, Request::show_version, 0, "", ""},
      // Not alone, as ever: the pattern.
      {{"--version", "x.ps", "80", "P"}, Request::convert, 4, "--version", "x.ps"},
      {{"-h", "x.ps"}, Request::convert, 2, "-h", "x.ps"},
      // -- ends the options; a word after the first parameter is one too.
      {{"--", "--help"}, Request::convert, 1, "--help", ""},
      {{"--", "--x*", "-"}, Request::convert, 2, "--x*", "-"},
      {{"a*", "--help"}, Request::convert, 2, "a*", "--help"},
      {{"-", "-"}, Request::convert, 2, "-", "-"},
      {{"-x", "out.ps"}, Request::convert, 2, "-x", "out.ps"},
  };
  for (const auto& c : cases) {
    Read r = read(c.words);
    // The first word labels a failed check; the empty command line has none to show.
    const std::string name = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_FALSE(r.failure) << name;
    EXPECT_EQ(r.settings.request, c.request) << name;
    EXPECT_EQ(r.settings.parameters_given, c.given) << name;
    EXPECT_EQ(r.settings.pattern, c.pattern) << name;
    EXPECT_EQ(r.settings.destination, c.destination) << name;
  }
}

TEST(Options, AWrongOptionIsNamedAndTheParametersStillRead) {
  struct {
    std::vector<std::string> words;
    Failure failure;
    const char* subject;
  } cases[] = {
      {{"--colour", "a*", "-", "80", "P"}, Failure::unknown_option, "--colour"},
      {{"--help=yes", "a*", "-", "80", "P"}, Failure::option_takes_no_value, "--help"},
      {{"--helpful", "a*", "-", "80", "P"}, Failure::unknown_option, "--helpful"},
  };
  for (const auto& c : cases) {
    Read r = read(c.words);
    // ASSERT leaves the test here when there is no failure, since the next lines dereference it.
    ASSERT_TRUE(r.failure) << c.words[0];
    EXPECT_EQ(r.failure->failure, c.failure) << c.words[0];
    EXPECT_EQ(r.failure->subject, c.subject) << c.words[0];
    // The destination is known, so that the message avoids a stream on
    // standard output.
    EXPECT_EQ(r.settings.parameters_given, 4) << c.words[0];
    // "-" is the third word, after the refused option and the pattern, so finding it here shows
    // that reading went on past the error.
    EXPECT_EQ(r.settings.destination, "-") << c.words[0];
  }
}

TEST(Options, EveryRowHasAName) {
  for (const OptionRow& row : option_rows()) {
    ASSERT_NE(row.name, nullptr);
    // The slash is for "/?", a row that exists only on Windows.
    EXPECT_TRUE(row.name[0] == '-' || row.name[0] == '/') << row.name;
    EXPECT_NE(row.set, nullptr) << row.name;
  }
}

}  // namespace
}  // namespace varendil
