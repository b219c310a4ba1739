// SPDX-License-Identifier: MIT
#include "keys/key_decoder.h"

#include "text/utf8.h"

namespace varendil {

namespace {

// A sequence longer than this is no key; it is read to its end and dropped.
constexpr int kLongestSequence = 32;

// The scan code of a CSI or SS3 sequence's final byte, or 0.
int scan_for_final(int final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'R': return kScanF1 + 2;
    case 'S': return kScanF1 + 3;
    default: return 0;
  }
}

// The scan code of "ESC [ n ~", or 0.
int scan_for_tilde(int n) {
  switch (n) {
    case 1: case 7: return kScanHome;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return kScanF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kScanF1 + 5 + (n - 17);
    default: return 0;
  }
}

// The next byte from the source; a failure is remembered, so that a failed
// terminal is never read again.
int next_byte(KeyDecoder& decoder, const ByteSource& bytes, int wait_ms) {
  if (decoder.failed) return kByteSourceFailed;
  int b = bytes.next(bytes.context, wait_ms);
  if (b == kByteSourceFailed) decoder.failed = true;
  return b;
}

int extended(KeyDecoder& decoder, int scan) {
  if (scan == 0) return kUnnamedKey;
  decoder.pending_scan = scan;
  return kExtendedKeyPrefix;
}

// Reads the rest of a CSI ("ESC [") or SS3 ("ESC O") sequence: parameter
// bytes, intermediate bytes, a final byte. A key with a modifier (a second
// parameter other than 1), private or intermediate bytes names no key here.
int decode_sequence(KeyDecoder& decoder, const ByteSource& bytes, bool csi) {
  int params[2] = {0, 0};
  int count = 0;       // parameters begun
  bool unusual = false;
  for (int length = 0; length < kLongestSequence; ++length) {
    int b = next_byte(decoder, bytes, kSequenceWaitMs);
    if (b == kByteSourceFailed) return kKeyReadFailed;
    if (b == kNoByte) return kUnnamedKey;
    if (csi && length == 0 && b == '[') {
      // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
      int f = next_byte(decoder, bytes, kSequenceWaitMs);
      if (f == kByteSourceFailed) return kKeyReadFailed;
      return extended(decoder, f >= 'A' && f <= 'E' ? kScanF1 + (f - 'A') : 0);
    }
    if (b >= '0' && b <= '9') {
      if (count == 0) count = 1;
      int& p = params[count - 1 < 2 ? count - 1 : 1];
      if (p < 1000) p = p * 10 + (b - '0');
    } else if (b == ';') {
      ++count;
      if (count == 1) count = 2;  // an empty first parameter
      if (count > 2) unusual = true;
    } else if (b >= 0x3c && b <= 0x3f) {
      unusual = true;  // a private marker
    } else if (b >= 0x20 && b <= 0x2f) {
      unusual = true;  // an intermediate byte
    } else if (b >= 0x40 && b <= 0x7e) {
      if (unusual || (count >= 2 && params[1] > 1)) return kUnnamedKey;
      if (b == '~') return csi ? extended(decoder, scan_for_tilde(params[0])) : kUnnamedKey;
      return extended(decoder, scan_for_final(b));
    } else {
      // Not part of any sequence: it starts the next key.
      decoder.held_byte = b;
      return kUnnamedKey;
    }
  }
  // Too long to be a key: read on to its final byte.
  for (int length = 0; length < 1024; ++length) {
    int b = next_byte(decoder, bytes, kSequenceWaitMs);
    if (b == kByteSourceFailed) return kKeyReadFailed;
    if (b == kNoByte || (b >= 0x40 && b <= 0x7e)) break;
  }
  return kUnnamedKey;
}

// Reads the rest of a UTF-8 character that began with `lead` (0xc2 to
// 0xf4) and gives it as kCharacterKeyBase + its code point. A character cut
// short, written in an overlong form, naming a surrogate or lying beyond
// U+10FFFF is read to its last continuation byte and names no key.
int decode_character(KeyDecoder& decoder, const ByteSource& bytes, int lead) {
  unsigned char form[4] = {static_cast<unsigned char>(lead)};
  const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  for (size_t i = 1; i < length; ++i) {
    int b = next_byte(decoder, bytes, kSequenceWaitMs);
    if (b == kByteSourceFailed) return kKeyReadFailed;
    if (b < 0) return kUnnamedKey;
    if ((b & 0xc0) != 0x80) {
      decoder.held_byte = b;  // it starts the next key
      return kUnnamedKey;
    }
    form[i] = static_cast<unsigned char>(b);
  }
  char32_t c;
  if (decode_utf8(form, length, c) != length) return kUnnamedKey;
  return kCharacterKeyBase + static_cast<int>(c);
}

}  // namespace

int decode_key(KeyDecoder& decoder, const ByteSource& bytes) {
  if (decoder.pending_scan >= 0) {
    int scan = decoder.pending_scan;
    decoder.pending_scan = -1;
    return scan;
  }
  int b = decoder.held_byte;
  decoder.held_byte = -1;
  if (b < 0) b = next_byte(decoder, bytes, -1);
  if (b == kByteSourceResumed) return kKeyRedraw;
  if (b < 0) return kKeyReadFailed;
  // A zero byte (Ctrl+Space) would read as the prefix of an extended key.
  if (b == 0) return kUnnamedKey;
  if (b == '\r' || b == '\n') return kKeyEnter;
  if (b == kKeyBackspace || b == decoder.erase) return kKeyBackspace;
  if (b == kKeyEsc) {
    int next = next_byte(decoder, bytes, kEscapeWaitMs);
    if (next == kByteSourceFailed) return kKeyEsc;
    if (next == kNoByte) return kKeyEsc;
    if (next == '[') return decode_sequence(decoder, bytes, true);
    if (next == 'O') return decode_sequence(decoder, bytes, false);
    if (next == kKeyEsc) {
      decoder.held_byte = next;
      return kKeyEsc;
    }
    return kUnnamedKey;  // Alt and a key
  }
  if (b >= 0xc2 && b <= 0xf4) return decode_character(decoder, bytes, b);
  if (b >= 0x80) return kUnnamedKey;
  return b;
}

}  // namespace varendil
