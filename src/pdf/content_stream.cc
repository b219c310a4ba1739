// SPDX-License-Identifier: MIT
#include "pdf/content_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace varendil {

namespace {

// Runs deflate over the gathered text with `flush`, its output straight
// into the destination's buffer, until zlib has taken all of it (and, for
// Z_FINISH, written the stream's end).
void deflate_into(ContentStream& content, OutputStream& out, int flush) {
  z_stream& z = *content.z;
  z.next_in = reinterpret_cast<Bytef*>(content.buffer.get());
  z.avail_in = static_cast<uInt>(content.used);
  for (;;) {
    char* room = reserve_output(out, kOutputReserveLimit);
    z.next_out = reinterpret_cast<Bytef*>(room);
    z.avail_out = static_cast<uInt>(kOutputReserveLimit);
    const int result = deflate(&z, flush);
    const size_t produced = kOutputReserveLimit - z.avail_out;
    commit_output(out, room + produced);
    content.written += produced;
    // Room left over means zlib has taken everything it was given.
    if (result == Z_STREAM_END || (flush != Z_FINISH && z.avail_out != 0)) break;
  }
  content.used = 0;
}

}  // namespace

void start_content(ContentStream& content) {
  content.z = std::make_unique<z_stream>();
  *content.z = z_stream{};
  if (deflateInit(content.z.get(), kDeflateLevel) != Z_OK) throw std::bad_alloc();
  content.buffer.reset(new char[kContentBufferSize]);
  content.used = 0;
  content.written = 0;
}

void begin_content(ContentStream& content) {
  deflateReset(content.z.get());
  content.used = 0;
  content.written = 0;
}

void append_content(ContentStream& content, OutputStream& out, const char* bytes, size_t length) {
  while (length > 0) {
    if (content.used == kContentBufferSize) drain_content(content, out);
    const size_t n = std::min(length, kContentBufferSize - content.used);
    memcpy(content.buffer.get() + content.used, bytes, n);
    content.used += n;
    bytes += n;
    length -= n;
  }
}

void drain_content(ContentStream& content, OutputStream& out) {
  if (content.used > 0) deflate_into(content, out, Z_NO_FLUSH);
}

uint64_t finish_content(ContentStream& content, OutputStream& out) {
  deflate_into(content, out, Z_FINISH);
  return content.written;
}

void end_content(ContentStream& content) {
  if (content.z) deflateEnd(content.z.get());
  content.z.reset();
}

}  // namespace varendil
