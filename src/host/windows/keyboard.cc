// SPDX-License-Identifier: MIT
#include "host/keyboard.h"

#include <windows.h>

#include <cerrno>

#include "host/console_state.h"

namespace varendil {

namespace {

// Keys that only change what other keys mean.
bool is_modifier(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS:
      return true;
    default:
      return false;
  }
}

// The code of a character from its UTF-16 unit: below 128 the character's
// code, beyond ASCII kCharacterKeyBase + the code point; a character beyond
// U+FFFF comes in two events, and the first one is no key (-1).
int character_code(Keyboard& keyboard, unsigned unit) {
  if (unit < 128) return static_cast<int>(unit);
  if (unit >= 0xd800 && unit <= 0xdbff) {
    keyboard.high_surrogate = unit;
    return -1;
  }
  if (unit >= 0xdc00 && unit <= 0xdfff) {
    const unsigned high = keyboard.high_surrogate;
    keyboard.high_surrogate = 0;
    if (high == 0) return kUnnamedKey;
    return kCharacterKeyBase + static_cast<int>(0x10000 + ((high - 0xd800) << 10) + (unit - 0xdc00));
  }
  return kCharacterKeyBase + static_cast<int>(unit);
}

// The keys that the line editor knows by their character, by their virtual
// key: a console (or a program that writes key events) may give only that.
int named_by_virtual_key(WORD virtual_key) {
  switch (virtual_key) {
    case VK_RETURN:
      return kKeyEnter;
    case VK_BACK:
      return kKeyBackspace;
    case VK_ESCAPE:
      return kKeyEsc;
    default:
      return -1;
  }
}

// The key code of one key-down event: the character's code, or for a key
// without a character its code by the virtual key (Enter, Backspace, Esc)
// or else the prefix and then (through `pending_scan`) its scan code, which
// on Windows is the PC keyboard's. A key without a character held with Ctrl
// or Alt names no key; -1 for an event that is no key at all.
int key_code(Keyboard& keyboard, const KEY_EVENT_RECORD& key) {
  KeyDecoder& decoder = keyboard.decoder;
  const wchar_t character = key.uChar.UnicodeChar;
  if (character != 0) return character_code(keyboard, character);
  if (const int named = named_by_virtual_key(key.wVirtualKeyCode); named >= 0) return named;
  if (is_modifier(key.wVirtualKeyCode)) return -1;
  constexpr DWORD kCtrlOrAlt =
      LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED | LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
  if ((key.dwControlKeyState & kCtrlOrAlt) != 0) return kUnnamedKey;
  if (key.wVirtualScanCode == 0) return kUnnamedKey;
  decoder.pending_scan = key.wVirtualScanCode;
  return kExtendedKeyPrefix;
}

// CONIN$ or CONOUT$, for reading and writing as the console's mode calls want.
HANDLE open_console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// The keys come from the console itself (CONIN$), whatever standard input
// is; a process without a console has no keyboard.
bool open_keyboard(Keyboard& keyboard) {
  if (keyboard.input) return true;
  HANDLE input = open_console(L"CONIN$");
  DWORD input_mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &input_mode)) {
    errno = static_cast<int>(GetLastError());
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    return false;
  }
  // Without the console's output the keys still come; the echo's modes
  // and the row's width are then left alone.
  HANDLE output = open_console(L"CONOUT$");
  if (output == INVALID_HANDLE_VALUE) output = nullptr;
  DWORD output_mode = 0;
  if (output) GetConsoleMode(output, &output_mode);
  keyboard.input = input;
  keyboard.output = output;
  keyboard.saved_input_mode = input_mode;
  keyboard.saved_output_mode = output_mode;
  return true;
}

// No line input and no echo; Ctrl+C stays a signal, and the console's
// control handler gives the modes back if it comes. The echo's ANSI cursor
// movements are carried out by the console's virtual-terminal processing.
void enter_raw_keys(Keyboard& keyboard) {
  if (keyboard.raw) return;
  restore_console_modes_on_event(keyboard.input, keyboard.saved_input_mode, keyboard.output,
                                 keyboard.saved_output_mode);
  DWORD input_mode = keyboard.saved_input_mode;
  input_mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  input_mode |= ENABLE_PROCESSED_INPUT;
  SetConsoleMode(keyboard.input, input_mode);
  if (keyboard.output) {
    SetConsoleMode(keyboard.output, keyboard.saved_output_mode | ENABLE_PROCESSED_OUTPUT |
                                        ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  keyboard.raw = true;
}

void leave_raw_keys(Keyboard& keyboard) {
  if (!keyboard.raw) return;
  SetConsoleMode(keyboard.input, keyboard.saved_input_mode);
  if (keyboard.output) {
    SetConsoleMode(keyboard.output, keyboard.saved_output_mode);
  }
  forget_console_modes();
  keyboard.raw = false;
}

// Key-down events only; key releases and the console's other events
// (mouse, window size, focus) are passed over.
int read_key(Keyboard& keyboard) {
  KeyDecoder& decoder = keyboard.decoder;
  if (decoder.pending_scan >= 0) {
    int scan = decoder.pending_scan;
    decoder.pending_scan = -1;
    return scan;
  }
  if (decoder.failed) return kKeyReadFailed;
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputW(keyboard.input, &record, 1, &count) || count == 0) {
      decoder.failed = true;
      return kKeyReadFailed;
    }
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    int code = key_code(keyboard, record.Event.KeyEvent);
    if (code >= 0) return code;
  }
}

int terminal_columns(const Keyboard& keyboard) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (keyboard.output == nullptr || !GetConsoleScreenBufferInfo(keyboard.output, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace varendil
