// SPDX-License-Identifier: MIT
// Turning the bytes a terminal sends into the key codes of a PC keyboard:
// a character code, or the prefix 224 followed by a scan code.
#pragma once

#include "keys/key_codes.h"

namespace varendil {

/// What `ByteSource::next` returns when no byte came within the wait, when
/// the source failed or ended, and when a wait for ever was broken off
/// because the process was continued after a stop.
constexpr int kNoByte = -1;
constexpr int kByteSourceFailed = -2;
constexpr int kByteSourceResumed = -3;

/// Where the decoder gets bytes: `next(context, wait_ms)` returns a byte
/// (0 to 255), kNoByte when none came within `wait_ms` (a negative wait
/// waits for ever), kByteSourceFailed, or (only to a wait for ever)
/// kByteSourceResumed.
struct ByteSource {
  int (*next)(void* context, int wait_ms);
  void* context;
};

/// How long a lone Esc waits for the rest of a sequence, and how long each
/// later byte of a sequence or a character may take.
constexpr int kEscapeWaitMs = 50;
constexpr int kSequenceWaitMs = 100;

/// What the translation carries from one key to the next.
struct KeyDecoder {
  /// The terminal's erase character, read as Backspace like 8.
  int erase = 127;
  /// A scan code still to be returned after its prefix, or -1.
  int pending_scan = -1;
  /// A byte read ahead that starts the next key, or -1.
  int held_byte = -1;
  /// The source has failed: nothing more is read from it.
  bool failed = false;
};

/// Returns the next key code from `bytes`: a character code below 128, the
/// prefix and then (at the next call) a scan code, kCharacterKeyBase + the
/// code point of a well-formed UTF-8 character of several bytes,
/// kUnnamedKey, kKeyRedraw when the source was resumed, or kKeyReadFailed
/// when it fails or ends. Reads every byte of a sequence it takes up and no
/// more; always returns.
int decode_key(KeyDecoder& decoder, const ByteSource& bytes);

}  // namespace varendil
