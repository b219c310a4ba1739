// SPDX-License-Identifier: MIT
// The console keyboard: raw keys from the controlling terminal, whatever
// standard input is.
#pragma once

#ifndef _WIN32
#include <termios.h>
#endif

#include "keys/key_decoder.h"

namespace varendil {

/// The controlling terminal while the program may ask for parameters.
struct Keyboard {
#ifdef _WIN32
  /// The console's input and output (CONIN$, CONOUT$), null while not
  /// open, and their modes before the program touched them.
  void* input = nullptr;
  void* output = nullptr;
  unsigned long saved_input_mode = 0;
  unsigned long saved_output_mode = 0;
  /// The first half of a character beyond U+FFFF, until its second comes.
  unsigned high_surrogate = 0;
#else
  int fd = -1;
  /// The terminal's settings before the program touched them.
  struct termios saved = {};
#endif
  bool raw = false;
  KeyDecoder decoder;
};

/// Opens the controlling terminal. False, with errno set, when the process
/// has none (a script, a cron job).
bool open_keyboard(Keyboard& keyboard);

#ifndef _WIN32
/// Opens the controlling terminal (/dev/tty) for reading and writing,
/// close-on-exec, for the keyboard and the messages alike. A descriptor, or
/// -1 with errno set when the process has none.
int open_terminal();
#endif

/// Switches the terminal to raw keys (no line editing, no echo, CR kept)
/// with the signal keys still active, until `leave_raw_keys`. A signal that
/// ends or stops the process restores the terminal first; a continue after a
/// stop switches it back.
void enter_raw_keys(Keyboard& keyboard);

/// Gives the terminal back its settings of before `enter_raw_keys`.
void leave_raw_keys(Keyboard& keyboard);

/// Waits for the next key and returns its code (see decode_key), or
/// kKeyReadFailed when the terminal fails or closes. Returns kKeyRedraw
/// instead when the process was stopped and continued while in raw keys.
int read_key(Keyboard& keyboard);

/// The terminal's width in columns as it is now, or 0 when the terminal
/// does not say. Never fails.
int terminal_columns(const Keyboard& keyboard);

}  // namespace varendil
