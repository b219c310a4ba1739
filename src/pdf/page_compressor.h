// SPDX-License-Identifier: MIT
// Pages compressed on threads of their own: every page's content stream is
// an object apart, so finished pages are deflated side by side while the
// paginator goes on, and handed back in their order to be written. The
// bytes are the same whatever the number of threads: zlib's output depends
// on its input and level alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pdf/content_stream.h"

namespace varendil {

/// One page's content and, once done, its zlib stream.
struct CompressJob {
  std::string text;
  std::string deflated;
  bool done = false;
  /// zlib or the memory failed for it.
  bool failed = false;
};

/// The threads and the pages in their care, held for the document.
struct PageCompressor {
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::condition_variable job_waiting;
  std::condition_variable job_done;
  /// The pages handed in and not yet taken back, in their order; the first
  /// `started` of them are being compressed or are done.
  std::deque<std::unique_ptr<CompressJob>> jobs;
  size_t started = 0;
  size_t queued_bytes = 0;
  bool stopping = false;
  /// Jobs taken back, kept for their buffers.
  std::vector<std::unique_ptr<CompressJob>> spare;
  /// Without workers the pages are compressed right away with this.
  ContentStream own;
  ~PageCompressor();
};

/// The most pages, and the most bytes of text, waiting at once: enough to
/// keep the workers busy, little enough to keep the memory flat.
constexpr size_t kMostQueuedPages = 64;
constexpr size_t kMostQueuedBytes = 1024 * 1024;

/// The most workers: zlib takes a page of text at 60 to 100 MB/s on one
/// core, the paginator writes several hundred.
constexpr int kMostWorkers = 6;

/// The workers a machine gets: one fewer than its processors, at most
/// kMostWorkers.
int compressor_workers_for_host();

/// Starts `workers` threads (0: the pages are compressed as they are
/// handed in). Throws std::bad_alloc when zlib finds no memory; a thread
/// that cannot be started leaves the work to the others.
void start_compressor(PageCompressor& compressor, int workers);

/// Hands in the text of a finished page.
void submit_page(PageCompressor& compressor, const char* text, size_t length);

/// How long take_finished waits.
enum class WaitFor {
  nothing,  ///< only the pages already done
  room,     ///< until the waiting pages are within the limits again
  all,      ///< until every page handed in is taken back
};

/// Hands the zlib stream of each page done, from the first handed in on,
/// to `take(bytes, length)` in their order, as far as `wait` says. Throws
/// std::bad_alloc when a page could not be compressed.
template <typename Take>
void take_finished(PageCompressor& compressor, WaitFor wait, Take&& take);

/// Stops and joins the workers; pages not taken back are dropped.
void stop_compressor(PageCompressor& compressor);

// Takes the first job back when it is done (waiting for it when `block`);
// null when it is not. The lock is held by the caller.
std::unique_ptr<CompressJob> take_first(PageCompressor& compressor,
                                        std::unique_lock<std::mutex>& lock, bool block);
// Gives a taken job's buffers back for the next pages.
void recycle(PageCompressor& compressor, std::unique_ptr<CompressJob> job);

template <typename Take>
void take_finished(PageCompressor& compressor, WaitFor wait, Take&& take) {
  for (;;) {
    std::unique_ptr<CompressJob> job;
    {
      std::unique_lock<std::mutex> lock(compressor.mutex);
      if (compressor.jobs.empty()) return;
      const bool full = compressor.jobs.size() >= kMostQueuedPages ||
                        compressor.queued_bytes >= kMostQueuedBytes;
      const bool block = wait == WaitFor::all || (wait == WaitFor::room && full);
      job = take_first(compressor, lock, block);
      if (!job) return;
    }
    if (job->failed) throw std::bad_alloc();
    take(job->deflated.data(), job->deflated.size());
    recycle(compressor, std::move(job));
  }
}

}  // namespace varendil
