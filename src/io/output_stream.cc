// SPDX-License-Identifier: MIT
#include "io/output_stream.h"

#include <cstring>

namespace varendil {

// What every host's stream does with its buffer; the host's part is
// write_through (host/posix/output_stream.cc,
// host/windows/output_stream.cc).

namespace {
constexpr size_t kOutputBufferSize = 1024 * 1024;
}

// One large buffer per run: the stream is written a megabyte at a time.
void start_output(OutputStream& out, int fd) {
  out.fd = fd;
  out.written = 0;
  out.preallocated_to = 0;
  out.capacity = kOutputBufferSize;
  out.buffer.reset(new char[out.capacity]);
  out.used = 0;
  out.error = 0;
}

void flush_output(OutputStream& out) {
  if (out.used == 0) return;
  write_through(out, out.buffer.get(), out.used, false);
  out.used = 0;
}

// A file takes writes of whole pages faster than writes that end inside a
// page, which the kernel has to finish when the next write comes.
void write_whole_pages(OutputStream& out) {
  constexpr size_t kPage = 4096;
  const size_t whole = out.used / kPage * kPage;
  write_through(out, out.buffer.get(), whole, false);
  memmove(out.buffer.get(), out.buffer.get() + whole, out.used - whole);
  out.used -= whole;
}

std::string stream_form(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

void append_output(OutputStream& out, const char* bytes, size_t length) {
  if (out.capacity - out.used < length) {
    flush_output(out);
    if (length > out.capacity) {
      // Larger than the whole buffer: straight to the destination.
      write_through(out, bytes, length, false);
      return;
    }
  }
  memcpy(out.buffer.get() + out.used, bytes, length);
  out.used += length;
}

void write_output(OutputStream& out, const char* text, size_t length) {
  const char* end = text + length;
  while (text < end) {
    // Copy up to the next LF, then put CR LF for it.
    const char* lf = static_cast<const char*>(memchr(text, '\n', end - text));
    size_t span = (lf ? lf : end) - text;
    while (span > 0) {
      size_t room = out.capacity - out.used;
      if (room == 0) {
        flush_output(out);
        room = out.capacity;
      }
      size_t n = span < room ? span : room;
      memcpy(out.buffer.get() + out.used, text, n);
      out.used += n;
      text += n;
      span -= n;
    }
    if (!lf) break;
    if (out.capacity - out.used < 2) flush_output(out);
    out.buffer[out.used++] = '\r';
    out.buffer[out.used++] = '\n';
    ++text;
  }
}

}  // namespace varendil
