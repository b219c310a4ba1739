// SPDX-License-Identifier: MIT
// The texts that speak the host's language: the usage text, and how a
// pattern is quoted there. Both hosts' texts are here, so that either can
// be read and tested anywhere; kHost picks the one the program shows.
#pragma once

#include <string>

namespace varendil {

/// The hosts whose users the texts speak to.
enum class Host { posix, windows };

/// The host this program is built for.
#ifdef _WIN32
inline constexpr Host kHost = Host::windows;
#else
inline constexpr Host kHost = Host::posix;
#endif

/// The usage text as `host`'s users read it: the parameters, the options
/// that have lines of help, the editing keys and the exit statuses.
std::string usage_text(Host host);

/// A pattern quoted as `host`'s users quote one so that it reaches the
/// program whole: 'src/*.c' for a POSIX shell, "src\*.c" for cmd.exe.
const char* quoted_pattern_example(Host host);

}  // namespace varendil
