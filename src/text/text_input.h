// SPDX-License-Identifier: MIT
// Text-mode reading of an input file: CR LF reads as LF, a Ctrl-Z byte ends
// the text, a read error ends it too. The text is read through a window of
// at least 1023 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace varendil {

/// The byte that ends a text where it stands (Ctrl-Z).
constexpr char kCtrlZ = 26;

/// The fewest bytes a window holds while the text goes on.
constexpr size_t kPieceLimit = 1023;

/// An input file open for text-mode reading; the buffer serves every file.
struct TextInput {
  int fd = -1;
  /// Allocated by the first open and kept for every later file.
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  /// Translated text not yet handed out: [begin, end) of `buffer`.
  size_t begin = 0;
  size_t end = 0;
  /// A CR that ended the last block: whether it is kept depends on the
  /// next block's first byte.
  bool held_cr = false;
  /// No more bytes will be read: end of file, Ctrl-Z or a read error.
  bool at_end = false;
  /// errno of a read that failed (the text then ends there), or 0.
  int read_error = 0;
  /// Identity of the open file: device and inode, or on Windows volume
  /// serial number and file index.
  uint64_t device = 0;
  uint64_t inode = 0;
  /// The input is not a regular file (a pipe, a terminal, a device): a
  /// read may wait for its bytes.
  bool may_wait = false;
  /// A second descriptor that the text goes on with once `fd` has ended,
  /// or -1: standard input read ahead in part, the part kept in a file
  /// (`fd`) and the rest still in its pipe. The switch is made once, by
  /// the read that finds `fd` at its end.
  int rest_fd = -1;
  /// Called by text_window before each read of more text, with `waits`
  /// true when the read would wait for the input; it may end the text
  /// there (stop_text). Null for none; the reader sets it.
  void (*before_read)(TextInput& in, bool waits, void* context) = nullptr;
  void* read_context = nullptr;
};

/// Opens `path` for reading as text; "-" is standard input, whatever it is.
/// A named file must be a regular file when it is opened: a FIFO or a device
/// is refused without waiting (errno EINVAL, EISDIR for a directory). False,
/// with errno set, when it cannot be opened.
bool open_text_input(TextInput& in, const char* path);

/// Bytes past the end of the text that may be read (never used): room for
/// a scan that looks at several bytes at once.
constexpr size_t kTextPadding = 64;

/// Reads more text into the window: the slow part of `text_window`.
void refill_text(TextInput& in);

/// Makes `in` read the input that the host opened as `fd`, from its start:
/// the hosts' open_text_input ends here. Never fails.
void start_text(TextInput& in, int fd);

/// Makes the `length` bytes that `in.buffer` holds from `at`, as the file
/// has them, the whole text of `in`, the text-mode rules applied: a part of
/// a file converted on its own. Nothing more is read; kTextPadding bytes of
/// the buffer must follow them.
void start_text_part(TextInput& in, size_t at, size_t length);

/// The host's answer for an input that may wait (TextInput::may_wait):
/// whether a read now would wait for its bytes. False when it cannot tell.
bool text_would_wait(const TextInput& in);

/// The host's answer for the input open at `in.fd`: whether it is anything
/// but a regular file, so that a read may wait.
bool text_may_wait(const TextInput& in);

/// Makes `in` go on with its rest (TextInput::rest_fd) once `fd` has
/// ended: closes `fd` and reads the rest from there on. False, and nothing
/// changed, when there is no rest or a read has failed.
bool go_on_with_rest(TextInput& in);

/// The host's read: up to `room` bytes of the open input into `at`. Returns
/// how many; 0 once the input has ended, and after a failure, whose error
/// number it leaves in `read_error`. Waits for the bytes of a pipe or a
/// terminal.
size_t read_text_block(TextInput& in, char* at, size_t room);

/// Points `*text` at the text not yet consumed and returns its length: at
/// least kPieceLimit bytes unless the text ends sooner, or, from an input
/// that may wait, what has come once it is more than the window held and
/// the next read would wait; 0 once the text has ended. kTextPadding bytes
/// after it can be read. Valid until the next call that reads or consumes.
inline size_t text_window(TextInput& in, const char** text) {
  const size_t held = in.end - in.begin;
  while (in.end - in.begin < kPieceLimit && !in.at_end) {
    const bool waits = in.may_wait && text_would_wait(in);
    if (waits && in.end - in.begin > held) break;
    if (in.before_read) {
      in.before_read(in, waits, in.read_context);
      if (in.at_end) break;
    }
    refill_text(in);
  }
  *text = in.buffer.get() + in.begin;
  return in.end - in.begin;
}

/// Ends the text where it stands: nothing more is read; what the window
/// holds is still handed out.
inline void stop_text(TextInput& in) { in.at_end = true; }

/// Marks the first `length` bytes of the window as read.
inline void consume_text(TextInput& in, size_t length) { in.begin += length; }

/// Closes the file, and its rest if it has one. False, with errno set,
/// when closing fails, or when a read failed earlier (errno then is that
/// read's).
bool close_text_input(TextInput& in);

}  // namespace varendil
