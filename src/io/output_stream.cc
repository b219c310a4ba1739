// SPDX-License-Identifier: MIT
#include "io/output_stream.h"

#include <algorithm>
#include <cstring>

namespace varendil {

// What every host's stream does with its buffer; the host's part is
// write_through (host/posix/output_stream.cc,
// host/windows/output_stream.cc).

namespace {
constexpr size_t kOutputBufferSize = 1024 * 1024;
}

bool begins_with_one_of(std::string_view head, DocumentSignatures ours) {
  for (std::string_view signature : ours) {
    if (head.substr(0, signature.size()) == signature) return true;
  }
  return false;
}

size_t longest_signature(DocumentSignatures ours) {
  size_t longest = 0;
  for (std::string_view signature : ours) longest = std::max(longest, signature.size());
  return longest;
}

// One large buffer per run: the stream is written a megabyte at a time.
void start_output(OutputStream& out, int fd) {
  out.drain = write_through;
  out.drain_context = nullptr;
  out.fd = fd;
  out.written = 0;
  out.preallocated_to = 0;
  out.capacity = kOutputBufferSize;
  out.buffer.reset(new char[out.capacity]);
  out.used = 0;
  out.error = 0;
}

void start_drained_output(OutputStream& out, size_t capacity, Drain drain, void* context) {
  out.drain = drain;
  out.drain_context = context;
  out.capacity = capacity < kOutputReserveLimit ? kOutputReserveLimit : capacity;
  out.buffer.reset(new char[out.capacity]);
  out.used = 0;
  out.error = 0;
}

void flush_output(OutputStream& out) {
  if (out.used == 0) return;
  out.drain(out, out.buffer.get(), out.used, false);
  out.used = 0;
}

// A file takes writes of whole pages faster than writes that end inside a
// page, which the kernel has to finish when the next write comes.
void write_whole_pages(OutputStream& out) {
  constexpr size_t kPage = 4096;
  const size_t whole = out.used / kPage * kPage;
  out.drain(out, out.buffer.get(), whole, false);
  memmove(out.buffer.get(), out.buffer.get() + whole, out.used - whole);
  out.used -= whole;
}

std::string stream_form(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') {
      bytes += kStreamLineEnd;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

void append_output(OutputStream& out, const char* bytes, size_t length) {
  if (out.capacity - out.used < length) {
    flush_output(out);
    if (length > out.capacity) {
      // Larger than the whole buffer: straight to the destination.
      out.drain(out, bytes, length, false);
      return;
    }
  }
  memcpy(out.buffer.get() + out.used, bytes, length);
  out.used += length;
}

}  // namespace varendil
