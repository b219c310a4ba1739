// SPDX-License-Identifier: MIT
// Helpers for the tests that only POSIX has: a child on a pseudo-terminal of
// its own, and the built program run in it.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace varendil::testing {

/// A child process with a pseudo-terminal of its own.
struct PseudoTerminal {
  int master = -1;  ///< the test's side of the terminal
  int pid = -1;     ///< the child's process id; 0 in the child; -1 on failure
  struct termios before = {};  ///< the settings the terminal had before the child ran
};

/// Makes a pseudo-terminal `columns` wide (0: it tells no size) and forks.
/// The child returns with the terminal as its controlling terminal and its
/// standard streams, and SIGINT, SIGQUIT and SIGTSTP at their defaults even
/// when the test runs as a background job; the parent gets the master side
/// and the settings read before the child could change them.
PseudoTerminal fork_on_pseudo_terminal(int columns = 0);

/// In a child process: replaces it with the built varendil run with `args`;
/// ends the child with status 122 when that cannot be done.
[[noreturn]] void exec_varendil(std::vector<std::string> args);

}  // namespace varendil::testing
