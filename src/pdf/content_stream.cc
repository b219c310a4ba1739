// SPDX-License-Identifier: MIT
#include "pdf/content_stream.h"

#include <new>

namespace varendil {

namespace {

// Runs deflate over `length` bytes at `data` with `flush`, its output
// straight into the destination's buffer, until zlib has taken all of it
// (and, for Z_FINISH, written the stream's end).
void deflate_into(ContentStream& content, OutputStream& out, const char* data, size_t length,
                  int flush) {
  z_stream& z = *content.z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(length);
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
}

}  // namespace

void start_content(ContentStream& content) {
  content.z = std::make_unique<z_stream>();
  *content.z = z_stream{};
  if (deflateInit(content.z.get(), kDeflateLevel) != Z_OK) {
    content.z.reset();
    throw std::bad_alloc();
  }
  content.written = 0;
}

void begin_content(ContentStream& content) {
  deflateReset(content.z.get());
  content.written = 0;
}

// zlib takes at most 4 GiB at a call.
void deflate_content(ContentStream& content, OutputStream& out, const char* data, size_t length) {
  constexpr size_t kMostAtOnce = size_t{1} << 30;
  while (length > 0) {
    const size_t n = length < kMostAtOnce ? length : kMostAtOnce;
    deflate_into(content, out, data, n, Z_NO_FLUSH);
    data += n;
    length -= n;
  }
}

uint64_t finish_content(ContentStream& content, OutputStream& out) {
  deflate_into(content, out, nullptr, 0, Z_FINISH);
  return content.written;
}

void end_content(ContentStream& content) {
  if (content.z) deflateEnd(content.z.get());
  content.z.reset();
}

std::string deflated(std::string_view data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::string out(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                kDeflateLevel) != Z_OK) {
    throw std::bad_alloc();
  }
  out.resize(length);
  return out;
}

}  // namespace varendil
