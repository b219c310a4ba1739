// SPDX-License-Identifier: MIT
// The destination: one buffered stream per run, written in its form (every
// line end CR LF). A failed write is remembered; the writer sees it in
// `error` and the close reports it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace varendil {

/// A line end as the destination has it: every LF of the text goes out so.
constexpr std::string_view kStreamLineEnd = "\r\n";

/// A fixed text in the stream's form, made at compile time by stream_text.
template <size_t N>
struct StreamText {
  char bytes[N] = {};
  size_t size = 0;
  constexpr std::string_view view() const { return {bytes, size}; }
};

/// The bytes the literal `text` becomes on the destination, every LF as
/// kStreamLineEnd: stream_form at compile time, for the fixed fragments.
template <size_t N>
constexpr StreamText<2 * N> stream_text(const char (&text)[N]) {
  StreamText<2 * N> form;
  for (size_t i = 0; i + 1 < N; ++i) {
    if (text[i] == '\n') {
      for (char c : kStreamLineEnd) form.bytes[form.size++] = c;
    } else {
      form.bytes[form.size++] = text[i];
    }
  }
  return form;
}

struct OutputStream;

/// The errno of a stream's first failed write, or 0: read and set as an
/// int, from the stream's thread and its writer thread alike, each seeing
/// the other's at once.
struct WriteError {
  std::atomic<int> value = 0;
  WriteError& operator=(int error) {
    value.store(error);
    return *this;
  }
  WriteError& operator=(const WriteError& other) { return *this = other.value.load(); }
  operator int() const { return value.load(); }
};

/// The thread that writes a destination's full buffers while the stream
/// fills the next one (output_stream.cc), and its end: the write it has in
/// hand is finished, then it is joined.
struct OutputWriter;
struct EndOutputWriter {
  void operator()(OutputWriter* writer) const;
};

/// The host's write: `length` bytes at `data` straight to the destination,
/// the first failure remembered in `error`; `last` says that the stream
/// ends with them. Never reports.
void write_through(OutputStream& out, const char* data, size_t length, bool last);

/// The host's write of `count` pieces as one: what write_through makes of
/// their bytes one after the other, in as few system calls as the host
/// allows. Never reports.
void write_through_gathered(OutputStream& out, const std::string_view* pieces, size_t count);

/// Where a stream's buffered bytes go when it is flushed: the host's
/// write_through for the destination, or a format's own (a page's content
/// gathered apart and compressed into the destination). Records a failure
/// in `out.error` as write_through does.
using Drain = void (*)(OutputStream& out, const char* data, size_t length, bool last);

/// The open destination and its buffer, held for the whole run; a format
/// may hold more streams of this kind whose drain is its own.
struct OutputStream {
  /// What flushing the buffer calls.
  Drain drain = write_through;
  /// The drain's own data (for a drain other than write_through).
  void* drain_context = nullptr;
  int fd = -1;
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  size_t capacity = 0;
  /// errno of the first write that failed; later writes are dropped. The
  /// writer thread sets it, so the stream sees a failure as it happens.
  WriteError error;
  /// Identity of the destination, to recognise it among the input files:
  /// device and inode, or on Windows volume serial number and file index.
  uint64_t device = 0;
  uint64_t inode = 0;
  bool is_regular_file = false;
  /// A regular file opened by name holds the last stream until the first
  /// byte of this one is written: then the host starts the new file that
  /// will replace it (or, where it cannot, empties it), and this goes false.
  bool empty_before_first_write = false;
  /// A regular file opened by name: what it is written is this run's
  /// alone (a new file, or one emptied in place), and may be dropped again
  /// (start_output_again).
  bool may_start_again = false;
  /// A regular file opened by name has disk space preallocated ahead of
  /// the writes: bytes written so far, and how far the preallocation reaches.
  bool preallocates = false;
  int64_t written = 0;
  int64_t preallocated_to = 0;
  /// From the destination's second write on: the thread that writes each
  /// full buffer while the next one fills; null before, and for a stream
  /// with a drain of its own.
  std::unique_ptr<OutputWriter, EndOutputWriter> writer;
  /// The writer thread could not be started: every write is the run's
  /// thread's to the close.
  bool writes_alone = false;
};

/// How opening the destination went.
enum class OpenOutcome {
  opened,
  /// The system refused; errno says why.
  failed,
  /// A non-empty regular file that begins with none of our documents'
  /// signatures: left untouched.
  refused_not_ours,
  /// A regular file that another run holds locked while it writes it: left
  /// untouched.
  locked_by_another_run,
  /// A non-empty regular file that could not be read to see whether it
  /// holds PostScript (errno says why): left untouched.
  unreadable_for_check,
  /// Neither a file nor a printer: a block device (a disk, a partition) or
  /// anything else that is not a regular file, a character device, a FIFO
  /// or a socket. Left untouched.
  refused_not_printer_or_file,
};

/// The first bytes of each kind of document the program writes (the
/// formats give them): an existing file that begins with one of them holds
/// one of ours, and may be replaced.
using DocumentSignatures = std::span<const std::string_view>;

/// Whether `head`, the first bytes of a file (as many as it has, up to
/// longest_signature), begins with one of `ours`.
bool begins_with_one_of(std::string_view head, DocumentSignatures ours);

/// The length of the longest of `ours`: how much of a file's head tells.
size_t longest_signature(DocumentSignatures ours);

/// The largest block `reserve_output` hands out at once.
constexpr size_t kOutputReserveLimit = 64 * 1024;

/// Opens `name` for writing (created with mode 0666 less the umask), or
/// takes standard output when `name` is "-". A regular file opened by name
/// is locked for the run, so that no second run writes it at the same time.
/// An existing non-empty regular file is taken only if it begins with one
/// of `ours`.
/// A regular file opened by name is not written where it stands: the first
/// byte starts a new file beside it (the same folder, mode and owner; a
/// hidden name ".NAME.varendil-XXXXXX"), which replaces it by one rename
/// when the stream is closed without error, and is removed on every other
/// end of the run that the process sees (an exit, a signal that ends it).
/// A symbolic link keeps leading to the replaced file. Where the folder
/// allows no new file, or the file has other names, it is emptied and
/// written in place; devices, FIFOs and standard output are written as they
/// are. A run that writes nothing leaves the destination as it was. The
/// new file gets disk space preallocated as it grows, a step ahead; closing
/// gives back what the file did not fill. One destination at a time: the
/// host keeps the new file's bookkeeping for the handlers, so a stream
/// opened before this one must be closed first.
OpenOutcome open_output(OutputStream& out, const char* name, DocumentSignatures ours);

/// The bytes `text` becomes on the destination: every LF as kStreamLineEnd.
std::string stream_form(std::string_view text);

/// The host's part of start_output_again: empties the file that `out`
/// writes (a regular file opened by name) and puts its next write at its
/// start; a failure is remembered in `out.error`. Never reports.
void empty_destination(OutputStream& out);

/// Drops every byte of the stream so far, written or not, so that it
/// begins again as if nothing had been written: for a conversion made
/// before all was known, and then made again. False, and nothing dropped,
/// where the destination cannot take it back (a device, a pipe, standard
/// output, a format's own stream): may_start_again tells beforehand.
bool start_output_again(OutputStream& out);

/// Writes `length` bytes that are already in the stream's form (see
/// stream_form), unchanged.
void append_output(OutputStream& out, const char* bytes, size_t length);

/// Writes the bytes of the `count` `spans`, which are in the stream's form,
/// after what the stream holds, as
/// append_output does; to the destination, what the buffer holds and the
/// spans' bytes up to the file's last whole page go out in one write
/// straight from where they are.
void write_output_spans(OutputStream& out, const std::string_view* spans, size_t count);

/// Makes the bytes up to `end` in the last reserved room part of the stream.
inline void commit_output(OutputStream& out, const char* end) {
  out.used = static_cast<size_t>(end - out.buffer.get());
}

/// Writes the buffer out, and waits until every byte handed to the writer
/// thread is written too; a failure is remembered, not reported.
void flush_output(OutputStream& out);

/// Waits until the writer thread has written all it was handed, and ends
/// it: the hosts' close_output and abandon_output begin so, and only then
/// touch the destination themselves.
void end_writes(OutputStream& out);

/// Makes `out` write to the destination that the host opened as `fd`, with
/// an empty buffer and no failure yet; the hosts' open_output set the
/// destination's identity and kind after it. Never fails.
void start_output(OutputStream& out, int fd);

/// Makes `out` a buffer of `capacity` bytes (at least kOutputReserveLimit)
/// that `drain` empties, with `context` for it: a format's stream of its
/// own. Never fails.
void start_drained_output(OutputStream& out, size_t capacity, Drain drain, void* context);

/// Writes out the whole 4 KiB pages the buffer holds and keeps the rest,
/// less than a page, at its front; a failure is remembered, not reported.
/// From the destination's second write on, the writer thread writes them
/// while the stream goes on in a second buffer (the one it wrote before,
/// once that write is done).
void write_whole_pages(OutputStream& out);

/// Returns room for `length` bytes (at most kOutputReserveLimit) at the end
/// of the buffer, writing out whole pages to make it; the caller fills it
/// with bytes that hold no LF and hands the end of what it wrote to
/// `commit_output`. Not committing drops it.
inline char* reserve_output(OutputStream& out, size_t length) {
  if (out.capacity - out.used < length) write_whole_pages(out);
  return out.buffer.get() + out.used;
}

/// Whether the input `path` ("-" being standard input) is the destination
/// file itself: the same regular file, not only the same name; a terminal
/// or a device may well be both. False when `path` cannot be looked at.
bool is_destination(const OutputStream& out, const char* path);

/// Whether `path` names the file that standard output already writes to.
bool is_standard_output(const char* path);

/// Flushes and closes, and puts a new file in the destination's place;
/// false (with errno set to the first failure's) when any write, the close
/// or the rename failed, and the destination is then as it was before.
bool close_output(OutputStream& out);

/// Closes without putting this run's stream in the destination's place,
/// where a regular file is replaced by a new one: the file keeps what it
/// held before the run. Where the stream goes straight into the
/// destination (a device, standard output, a file written in place, once
/// written to), the same as close_output.
bool abandon_output(OutputStream& out);

}  // namespace varendil
