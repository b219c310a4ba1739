// SPDX-License-Identifier: MIT
#include "io/output_stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace varendil {

// What every host's stream does with its buffer; the host's part is
// write_through (host/posix/output_stream.cc,
// host/windows/output_stream.cc).

namespace {
// Two of them once the writer thread runs: one written, one filled.
constexpr size_t kOutputBufferSize = 384 * 1024;
// The file system's page: writes of whole ones go fastest.
constexpr size_t kFilePage = 4096;
}

// The destination's writer: a thread that writes one buffer at a time, in
// the order they come, while the stream fills the other. At most one write
// is in hand, so the bytes reach the destination in order, and a failure is
// in `error` before the stream hands it the next buffer. It exists only
// between the destination's second write and its close: the first write
// (which starts the new file that replaces the destination) and the close
// (which puts it in place) are the run's own thread's, where the signal
// handlers expect them.
struct OutputWriter {
  std::mutex mutex;
  std::condition_variable handed;    // a buffer to write, or the end
  std::condition_variable finished;  // the buffer in hand is written
  const char* data = nullptr;        // the buffer in hand, or null
  size_t length = 0;
  bool taken = false;                // the thread is writing it
  bool ending = false;
  // The buffer that is not being filled.
  std::unique_ptr<char[]> spare;
  std::thread thread;
};

namespace {

void write_handed_buffers(OutputStream& out, OutputWriter& writer) {
  std::unique_lock lock(writer.mutex);
  for (;;) {
    writer.handed.wait(lock, [&] { return writer.data != nullptr || writer.ending; });
    if (writer.data == nullptr) return;
    writer.taken = true;
    const char* data = writer.data;
    const size_t length = writer.length;
    lock.unlock();
    out.drain(out, data, length, false);
    lock.lock();
    writer.data = nullptr;
    writer.taken = false;
    writer.finished.notify_one();
  }
}

// Waits until the buffer in hand, if any, is written; one the thread has
// not taken yet (a busy machine may not have run it) is written from here,
// so that the stream never waits on the scheduler.
void wait_for_writer(OutputStream& out, OutputWriter& writer) {
  std::unique_lock lock(writer.mutex);
  if (writer.data != nullptr && !writer.taken) {
    const char* data = writer.data;
    writer.data = nullptr;
    lock.unlock();
    out.drain(out, data, writer.length, false);
    return;
  }
  writer.finished.wait(lock, [&] { return writer.data == nullptr; });
}

// Whether the writer thread takes the stream's next write: a destination
// that has been written once (the writer then lives to the close), unless
// the thread could not be started.
bool writes_in_background(const OutputStream& out) {
  return out.writer ||
         (out.drain == write_through && out.written > 0 && out.error == 0 && !out.writes_alone);
}

// Starts the writer thread with its second buffer. Where either cannot be
// had (memory or the system's threads have run out) the stream goes on
// writing from the run's thread, as before its second write: a run that
// one buffer serves is no reason to fail.
bool start_writer(OutputStream& out) {
  std::unique_ptr<OutputWriter> writer;
  try {
    writer.reset(new OutputWriter);
    writer->spare.reset(new char[out.capacity]);
    OutputWriter& started = *writer;
    started.thread = std::thread([&out, &started] { write_handed_buffers(out, started); });
  } catch (const std::bad_alloc&) {
    out.writes_alone = true;
    return false;
  } catch (const std::system_error&) {
    out.writes_alone = true;
    return false;
  }
  out.writer.reset(writer.release());
  return true;
}

}  // namespace

void EndOutputWriter::operator()(OutputWriter* writer) const {
  {
    std::lock_guard lock(writer->mutex);
    writer->ending = true;
  }
  writer->handed.notify_one();
  if (writer->thread.joinable()) writer->thread.join();
  delete writer;
}

void end_writes(OutputStream& out) {
  if (out.writer) wait_for_writer(out, *out.writer);
  out.writer.reset();
}

// The writer ended, the buffer dropped, and the file emptied once its
// first byte has been written: the destination then holds the new file (or
// the emptied one), never the file it replaces.
bool start_output_again(OutputStream& out) {
  if (!out.may_start_again || out.drain != write_through) return false;
  end_writes(out);
  out.used = 0;
  if (!out.empty_before_first_write) empty_destination(out);
  out.written = 0;
  out.preallocated_to = 0;
  return true;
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

// One buffer to begin with, a second one once the writer thread starts:
// the stream is written a few hundred kilobytes at a time.
void start_output(OutputStream& out, int fd) {
  out.writer.reset();
  out.writes_alone = false;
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
  out.writer.reset();
  out.drain = drain;
  out.drain_context = context;
  out.capacity = capacity < kOutputReserveLimit ? kOutputReserveLimit : capacity;
  out.buffer.reset(new char[out.capacity]);
  out.used = 0;
  out.error = 0;
}

// The writer being idle, the rest goes out from here.
void flush_output(OutputStream& out) {
  if (out.writer) wait_for_writer(out, *out.writer);
  if (out.used == 0) return;
  out.drain(out, out.buffer.get(), out.used, false);
  out.used = 0;
}

// A file takes writes of whole pages faster than writes that end inside a
// page, which the kernel has to finish when the next write comes.
void write_whole_pages(OutputStream& out) {
  const size_t whole = out.used / kFilePage * kFilePage;
  const size_t rest = out.used - whole;
  if (!writes_in_background(out) || (whole > 0 && !out.writer && !start_writer(out))) {
    out.drain(out, out.buffer.get(), whole, false);
    memmove(out.buffer.get(), out.buffer.get() + whole, rest);
    out.used = rest;
    return;
  }
  if (whole == 0) return;
  OutputWriter& writer = *out.writer;
  wait_for_writer(out, writer);
  memcpy(writer.spare.get(), out.buffer.get() + whole, rest);
  {
    std::lock_guard lock(writer.mutex);
    writer.data = out.buffer.get();
    writer.length = whole;
  }
  writer.handed.notify_one();
  std::swap(out.buffer, writer.spare);
  out.used = rest;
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
  if (length == 0) return;  // `bytes` may be null then
  if (out.capacity - out.used < length) write_whole_pages(out);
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

// The bytes after the file's last whole page wait in the buffer for the
// next write.
void write_output_spans(OutputStream& out, const std::string_view* spans, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += spans[i].size();
  constexpr size_t kMostSpans = 15;
  if (out.drain != write_through || total < 4 * kFilePage || count > kMostSpans) {
    for (size_t i = 0; i < count; ++i) append_output(out, spans[i].data(), spans[i].size());
    return;
  }
  if (out.writer) wait_for_writer(out, *out.writer);
  std::string_view pieces[kMostSpans + 1];
  size_t n = 0;
  pieces[n++] = std::string_view(out.buffer.get(), out.used);
  for (size_t i = 0; i < count; ++i) pieces[n++] = spans[i];
  // The tail, less than a page and less than the spans hold, comes off
  // their end.
  const size_t keep = static_cast<size_t>(out.written + static_cast<int64_t>(out.used + total)) % kFilePage;
  char tail[kFilePage];
  size_t at = keep;
  for (size_t i = n; at > 0 && i-- > 1;) {
    const size_t off = at < pieces[i].size() ? at : pieces[i].size();
    at -= off;
    memcpy(tail + at, pieces[i].data() + pieces[i].size() - off, off);
    pieces[i].remove_suffix(off);
  }
  write_through_gathered(out, pieces, n);
  memcpy(out.buffer.get(), tail, keep);
  out.used = keep;
}

}  // namespace varendil
