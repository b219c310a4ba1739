// SPDX-License-Identifier: MIT
#include "driver/usage.h"

#include <string>

#include <gtest/gtest.h>

namespace varendil {
namespace {

// Checks that each host's usage text holds the phrases meant for it, that POSIX forms stay out of
// the Windows text, and that the example pattern is quoted to match. Both texts are built in one
// run, whichever host the test runs on.
bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each host's help speaks of what holds there: POSIX has fnmatch's [...],
// the shell's single quotes and ./-; Windows has * and ? only, double
// quotes, backslashes and its devices.
TEST(Usage, EachHostReadsWhatHoldsThere) {
  const std::string posix = usage_text(Host::posix);
  const std::string windows = usage_text(Host::windows);
  // Searching backwards from position 0 can match only at the very start, so 0 means that the text
  // opens with this line.
  EXPECT_EQ(posix.rfind("Usage: varendil [PATTERN [DESTINATION [WIDTH [ORIENTATION]]]]\n", 0), 0u);
  EXPECT_EQ(windows.rfind("Usage: varendil [PATTERN [DESTINATION [WIDTH [ORIENTATION]]]]\n", 0), 0u);
  EXPECT_TRUE(holds(posix, "the wildcards * ? [...] in the last part"));
  EXPECT_TRUE(holds(posix, "'src/*.c'"));
  EXPECT_TRUE(holds(posix, "./-"));
  EXPECT_TRUE(holds(posix, "on the terminal"));
  EXPECT_TRUE(holds(windows, "the wildcards * and ? in the last part"));
  EXPECT_TRUE(holds(windows, "src\\*.c"));
  EXPECT_TRUE(holds(windows, ".\\-"));
  EXPECT_TRUE(holds(windows, "LPT1"));
  EXPECT_TRUE(holds(windows, "on the console"));
  // The bare slash is the strictest: a single one anywhere in the Windows text, the option help
  // included, fails the test.
  for (const char* posix_only : {"[...]", "'src", "./-", "/"}) {
    EXPECT_FALSE(holds(windows, posix_only)) << posix_only;
  }
  for (const std::string& text : {posix, windows}) {
    EXPECT_TRUE(holds(text, "Exit status: 0 all files converted"));
    EXPECT_TRUE(holds(text, "F5 clears the line"));
  }
}

TEST(Usage, PatternsAreQuotedAsTheHostsShellQuotes) {
  EXPECT_STREQ(quoted_pattern_example(Host::posix), "'src/*.c'");
  EXPECT_STREQ(quoted_pattern_example(Host::windows), "\"src\\*.c\"");
}

}  // namespace
}  // namespace varendil
