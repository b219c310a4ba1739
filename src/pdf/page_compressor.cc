// SPDX-License-Identifier: MIT
#include "pdf/page_compressor.h"

#include <new>
#include <system_error>

#include "host/processors.h"

namespace varendil {

namespace {

// Compresses the job's text into one whole zlib stream with `z`.
void compress(z_stream& z, CompressJob& job) {
  // An exception that left a worker's thread would end the program, so the failure is kept in the
  // job and take_finished throws it on its caller's thread.
  try {
    deflateReset(&z);
    // With room for the worst case, a single deflate call can finish the stream; the unused tail
    // is cut off afterwards.
    job.deflated.resize(deflateBound(&z, static_cast<uLong>(job.text.size())));
    z.next_in = reinterpret_cast<Bytef*>(job.text.data());
    z.avail_in = static_cast<uInt>(job.text.size());
    z.next_out = reinterpret_cast<Bytef*>(job.deflated.data());
    z.avail_out = static_cast<uInt>(job.deflated.size());
    job.failed = deflate(&z, Z_FINISH) != Z_STREAM_END;
    job.deflated.resize(job.deflated.size() - z.avail_out);
  } catch (const std::bad_alloc&) {
    job.failed = true;
  }
}

// A worker: takes the next page not yet begun, compresses it outside the
// lock, marks it done; until the compressor stops.
void work(PageCompressor* compressor) {
  z_stream z{};
  // A worker whose zlib set-up failed still takes pages and marks them failed and done; otherwise
  // take_first could wait forever.
  const bool ready = deflateInit(&z, kDeflateLevel) == Z_OK;
  std::unique_lock<std::mutex> lock(compressor->mutex);
  for (;;) {
    compressor->job_waiting.wait(lock, [&] {
      return compressor->stopping || compressor->started < compressor->jobs.size();
    });
    // Tested before a job is taken, so pages not yet begun are dropped on stopping.
    if (compressor->stopping) break;
    // The reference outlives the unlock: the deque holds pointers, and take_first removes a job
    // only once it is done.
    CompressJob& job = *compressor->jobs[compressor->started++];
    lock.unlock();
    if (ready) {
      compress(z, job);
    } else {
      job.failed = true;
    }
    lock.lock();
    // Set under the lock, so the thread waiting in take_first cannot miss it and sees the finished
    // buffer.
    job.done = true;
    compressor->job_done.notify_all();
  }
  if (ready) deflateEnd(&z);
}

}  // namespace

int compressor_workers_for_host() {
  const auto processors = static_cast<unsigned>(usable_processors());
  if (processors <= 1) return 0;
  // Four processors give 3 workers, eight give 6.
  return processors - 1 < kMostWorkers ? static_cast<int>(processors - 1) : kMostWorkers;
}

void start_compressor(PageCompressor& compressor, int workers) {
  start_content(compressor.own);
  for (int i = 0; i < workers; ++i) {
    try {
      compressor.workers.emplace_back(work, &compressor);
    } catch (const std::system_error&) {
      // If not even one thread started, `workers` is empty and submit_page compresses the pages
      // itself.
      break;
    }
  }
}

void submit_page(PageCompressor& compressor, const char* text, size_t length) {
  std::unique_ptr<CompressJob> job;
  if (!compressor.spare.empty()) {
    job = std::move(compressor.spare.back());
    compressor.spare.pop_back();
  } else {
    job = std::make_unique<CompressJob>();
  }
  job->text.assign(text, length);
  job->done = false;
  job->failed = false;
  // The job is not in the queue yet, so no lock is needed to fill or compress it.
  if (compressor.workers.empty()) {
    compress(*compressor.own.z, *job);
    job->done = true;
  }
  std::lock_guard<std::mutex> lock(compressor.mutex);
  compressor.queued_bytes += length;
  compressor.jobs.push_back(std::move(job));
  if (compressor.workers.empty()) {
    // Counts the page as begun, which take_first's decrement relies on.
    ++compressor.started;
  } else {
    compressor.job_waiting.notify_one();
  }
}

std::unique_ptr<CompressJob> take_first(PageCompressor& compressor,
                                        std::unique_lock<std::mutex>& lock, bool block) {
  // The queue must not be empty. Waiting releases the lock, so workers can finish meanwhile.
  CompressJob& first = *compressor.jobs.front();
  if (block) compressor.job_done.wait(lock, [&] { return first.done; });
  if (!first.done) return nullptr;
  std::unique_ptr<CompressJob> job = std::move(compressor.jobs.front());
  compressor.jobs.pop_front();
  // Removing the front job moves the rest down by one, so the index of the next page to begin
  // moves too.
  --compressor.started;
  compressor.queued_bytes -= job->text.size();
  return job;
}

// A buffer that one large page grew is not kept: the next pages are small.
void recycle(PageCompressor& compressor, std::unique_ptr<CompressJob> job) {
  constexpr size_t kLargestKept = 64 * 1024;
  // Swapping with an empty string releases the memory, where clear() would usually keep the
  // capacity.
  if (job->text.capacity() > kLargestKept) std::string().swap(job->text);
  if (job->deflated.capacity() > kLargestKept) std::string().swap(job->deflated);
  std::lock_guard<std::mutex> lock(compressor.mutex);
  compressor.spare.push_back(std::move(job));
}

void stop_compressor(PageCompressor& compressor) {
  {
    std::lock_guard<std::mutex> lock(compressor.mutex);
    compressor.stopping = true;
  }
  compressor.job_waiting.notify_all();
  // Joined before the jobs are cleared, since a worker may still be compressing one of them.
  for (std::thread& worker : compressor.workers) worker.join();
  compressor.workers.clear();
  compressor.jobs.clear();
  compressor.started = 0;
  compressor.queued_bytes = 0;
  end_content(compressor.own);
}

PageCompressor::~PageCompressor() { stop_compressor(*this); }

}  // namespace varendil
