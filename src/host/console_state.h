// SPDX-License-Identifier: MIT
// Windows only: what the program changes on the console (the output code
// page, the message streams' mode, the modes while keys are read raw), and
// the one console control handler that gives it back when the run is ended
// from outside.
#pragma once

#include <cstdio>

namespace varendil {

/// Sets the console up for the run: standard output and the error stream,
/// where they are the console, binary and fully buffered; the console's
/// output code page UTF-8, the one before given back at the exit; and the
/// control handler installed. Called once, at the start of the program;
/// a later call does nothing. Never fails.
void set_up_console();

/// Makes `stream` binary and fully buffered when it writes to a console, so
/// that a UTF-8 character or an ANSI sequence reaches it in one write.
/// Never fails.
void set_up_console_stream(FILE* stream);

/// Ctrl+C, Ctrl+Break, closing the window, logging off: from now on the
/// handler also gives `input` and `output` (either may be null) back
/// `input_mode` and `output_mode`, the modes they had before the keys were
/// read raw. Installs the handler if set_up_console has not. Never fails.
void restore_console_modes_on_event(void* input, unsigned long input_mode, void* output,
                                    unsigned long output_mode);

/// The modes are back: the handler leaves them alone again. Never fails.
void forget_console_modes();

}  // namespace varendil
