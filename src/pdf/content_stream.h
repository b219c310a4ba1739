// SPDX-License-Identifier: MIT
// A page's content stream, deflated as it grows: its operators gather in a
// buffer, and each time the buffer fills zlib compresses it straight into
// the destination's buffer. However large a page is, the memory is the
// buffer's and zlib's own.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/output_stream.h"

namespace varendil {

/// zlib's level for the content streams: its fastest, which text takes at
/// a fifth of the ratio of the best and several times its speed.
constexpr int kDeflateLevel = Z_BEST_SPEED;

/// The deflater and its input buffer, held for the whole document and
/// reset for every page.
struct ContentStream {
  std::unique_ptr<z_stream> z;
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  /// The compressed bytes of the current stream written so far.
  uint64_t written = 0;
};

/// The size of the input buffer; reserve_content hands out at most half.
constexpr size_t kContentBufferSize = 256 * 1024;

/// Sets up the deflater and the buffer. Throws std::bad_alloc when zlib
/// finds no memory.
void start_content(ContentStream& content);

/// Begins a new stream: nothing gathered, nothing written.
void begin_content(ContentStream& content);

/// Room for `length` bytes (at most kContentBufferSize / 2) at the end of
/// the gathered text, compressing what is gathered onto `out` to make it;
/// hand the end of what was put there to commit_content.
inline char* reserve_content(ContentStream& content, OutputStream& out, size_t length);

/// Makes the bytes up to `end` in the last reserved room part of the stream.
inline void commit_content(ContentStream& content, const char* end) {
  content.used = static_cast<size_t>(end - content.buffer.get());
}

/// Appends `length` bytes to the stream.
void append_content(ContentStream& content, OutputStream& out, const char* bytes, size_t length);

/// Compresses what is gathered onto `out` and keeps the stream open.
void drain_content(ContentStream& content, OutputStream& out);

/// Compresses the rest and ends the zlib stream on `out`; returns the
/// stream's compressed length.
uint64_t finish_content(ContentStream& content, OutputStream& out);

/// Releases zlib's state.
void end_content(ContentStream& content);

inline char* reserve_content(ContentStream& content, OutputStream& out, size_t length) {
  if (kContentBufferSize - content.used < length) drain_content(content, out);
  return content.buffer.get() + content.used;
}

}  // namespace varendil
