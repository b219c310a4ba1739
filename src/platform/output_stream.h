// The destination: one buffered text-mode stream per run. Every LF written
// goes out as CR LF; no other byte changes. A failed write is remembered and
// reported when the stream is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace varendil {

/// The open destination and its buffer, held for the whole run.
struct OutputStream {
  int fd = -1;
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  size_t capacity = 0;
  /// errno of the first write that failed; later writes are dropped.
  int error = 0;
  /// Identity of the destination, to recognise it among the input files:
  /// device and inode, or on Windows volume serial number and file index.
  uint64_t device = 0;
  uint64_t inode = 0;
  bool is_regular_file = false;
  /// A regular file opened by name has disk space preallocated ahead of
  /// the writes: bytes written so far, and how far the preallocation reaches.
  bool preallocates = false;
  int64_t written = 0;
  int64_t preallocated_to = 0;
};

/// How opening the destination went.
enum class OpenOutcome {
  opened,
  /// The system refused; errno says why.
  failed,
  /// A non-empty regular file that does not begin with "%!": left untouched.
  refused_not_postscript,
};

/// The largest block `reserve_output` hands out at once.
constexpr size_t kOutputReserveLimit = 64 * 1024;

/// Opens `name` for writing (created with mode 0666 less the umask, emptied
/// if present), or takes standard output when `name` is "-". An existing
/// non-empty regular file is emptied only if it begins with "%!". A regular
/// file opened by name gets disk space preallocated as it grows, a step ahead;
/// closing gives back what the file did not fill.
OpenOutcome open_output(OutputStream& out, const char* name);

/// Writes `length` bytes of text, every LF as CR LF. Never reports; a
/// failure shows when the stream is closed.
void write_output(OutputStream& out, const char* text, size_t length);

/// The bytes `text` becomes on the destination: every LF as CR LF.
std::string stream_form(std::string_view text);

/// Writes `length` bytes that are already in the stream's form (see
/// stream_form), unchanged.
void append_output(OutputStream& out, const char* bytes, size_t length);

/// Makes the bytes up to `end` in the last reserved room part of the stream.
inline void commit_output(OutputStream& out, const char* end) {
  out.used = static_cast<size_t>(end - out.buffer.get());
}

/// Writes the buffer out; a failure is remembered, not reported.
void flush_output(OutputStream& out);

/// Writes out the whole 4 KiB pages the buffer holds and keeps the rest,
/// less than a page, at its front; a failure is remembered, not reported.
void write_whole_pages(OutputStream& out);

/// Returns room for `length` bytes (at most kOutputReserveLimit) at the end
/// of the buffer, writing out whole pages to make it; the caller fills it
/// with bytes that hold no LF and hands the end of what it wrote to
/// `commit_output`. Not committing drops it.
inline char* reserve_output(OutputStream& out, size_t length) {
  if (out.capacity - out.used < length) write_whole_pages(out);
  return out.buffer.get() + out.used;
}

/// Whether `path` names the open destination itself: the same file, not
/// only the same name. False when `path` cannot be looked at.
bool is_destination(const OutputStream& out, const char* path);

/// Whether `path` names the file that standard output already writes to.
bool is_standard_output(const char* path);

/// Flushes and closes; false (with errno set to the first failure's) when
/// any write or the close failed.
bool close_output(OutputStream& out);

}  // namespace varendil
