// SPDX-License-Identifier: MIT
// The key codes of a PC keyboard that the line editor works with: a
// character code, or a prefix followed by the scan code of an extended key;
// beyond them, characters outside ASCII, keys without a name, the call to
// draw again and a failed read.
#pragma once

namespace varendil {

/// Character codes of the keys with a meaning of their own.
constexpr int kKeyBackspace = 8;
constexpr int kKeyEnter = 13;
/// Esc; the same character starts every ANSI sequence the echo writes.
constexpr int kKeyEsc = 27;

/// The prefixes that come before the scan code of an extended key: 224 from
/// the cursor block, 0 from the function keys and the keypad.
constexpr int kExtendedKeyPrefix = 224;
constexpr int kFunctionKeyPrefix = 0;

/// A character beyond ASCII comes as this base plus its code point, so that
/// it never meets a byte code, a prefix or the codes below it.
constexpr int kCharacterKeyBase = 0x1000000;

/// A key that names nothing the editor knows (an Alt combination, an
/// unknown sequence, a broken UTF-8 character).
constexpr int kUnnamedKey = 256;

/// What the keyboard gives when the screen must be drawn again: the process
/// was stopped (Ctrl+Z) and has been continued.
constexpr int kKeyRedraw = 257;

/// What a failed read gives.
constexpr int kKeyReadFailed = -1;

/// PC keyboard scan codes of the extended keys.
enum ScanCode {
  kScanF1 = 59,  // F1 to F10 are 59 to 68
  kScanF5 = 63,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
};

}  // namespace varendil
