// SPDX-License-Identifier: MIT
#include "host/console_state.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace varendil {

namespace {

// The output code page the console had, or 0 when the program left it.
UINT previous_output_code_page = 0;

// The console's input and output while keys are read raw, and their modes
// from before; `modes_kept` says the handler must give them back.
HANDLE kept_input = nullptr;
HANDLE kept_output = nullptr;
DWORD kept_input_mode = 0;
DWORD kept_output_mode = 0;
std::atomic<bool> modes_kept{false};

// At the end of the program: the console's code page as it was.
void restore_output_code_page() {
  if (previous_output_code_page != 0) SetConsoleOutputCP(previous_output_code_page);
}

// Ctrl+C, Ctrl+Break, closing the window, logging off: give the console its
// modes and code page back. Ctrl+C and Ctrl+Break then end the process as
// Windows ends it on Ctrl+C, with STATUS_CONTROL_C_EXIT, so that the run
// never counts as a success (Wine's own ending says 0). ExitProcess, not
// exit(): this runs on a thread of its own while the main thread goes on,
// perhaps holding a stream's lock, and exit() would run the exit handlers
// and flush the streams under its feet. The other events end the process
// anyway once the handler declines them.
BOOL WINAPI on_console_event(DWORD event) {
  if (modes_kept) {
    if (kept_input) SetConsoleMode(kept_input, kept_input_mode);
    if (kept_output) SetConsoleMode(kept_output, kept_output_mode);
  }
  restore_output_code_page();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
  return FALSE;
}

// The handler, once however often it is asked for.
void install_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Whether `stream` writes to a console.
bool is_console(FILE* stream) {
  DWORD mode;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

}  // namespace

// A console stream is fully buffered, and every message that must show at
// once is flushed (the echo after every key): unbuffered, the C runtime
// hands a console a print byte by byte, which splits UTF-8 characters and
// the echo's ANSI sequences, and a console that takes each write on its own
// (Wine's) then shows them as signs. It is binary too: in text mode the C
// runtime converts the bytes from the ANSI code page, not from UTF-8 (the
// console itself starts a new line at every LF).
void set_up_console_stream(FILE* stream) {
  if (!is_console(stream)) return;
  _setmode(_fileno(stream), _O_BINARY);
  setvbuf(stream, nullptr, _IOFBF, 4096);
}

// The console shows the messages' UTF-8 as characters, not as pairs of
// Windows-1252 signs; the code page it had comes back when the program ends.
void set_up_console() {
  static bool done = false;
  if (done) return;
  done = true;
  set_up_console_stream(stdout);
  set_up_console_stream(stderr);
  install_handler();
  UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;  // no console, or already
  if (SetConsoleOutputCP(CP_UTF8)) {
    previous_output_code_page = current;
    atexit(restore_output_code_page);
  }
}

// The handler runs on a thread of its own: the handles and modes are in
// place before the flag tells it to use them.
void restore_console_modes_on_event(void* input, unsigned long input_mode, void* output,
                                    unsigned long output_mode) {
  modes_kept = false;
  kept_input = input;
  kept_output = output;
  kept_input_mode = input_mode;
  kept_output_mode = output_mode;
  modes_kept = true;
  install_handler();
}

// The modes are back: a later event leaves them alone.
void forget_console_modes() { modes_kept = false; }

}  // namespace varendil
