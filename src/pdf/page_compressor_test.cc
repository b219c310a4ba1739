// SPDX-License-Identifier: MIT
#include "pdf/page_compressor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/output_stream.h"

namespace varendil {
namespace {

// What `drained` collects from a stream drained to memory.
std::string* drained = nullptr;
void to_memory(OutputStream&, const char* data, size_t length, bool) { drained->append(data, length); }

std::string page_text() {
  std::string text = "BT\n/F1 10.87 Tf\n13.59 TL\n42.5197 802.0901 Td\n";
  for (int i = 0; i < 4000; ++i) text += "(line " + std::to_string(i * 7919 % 1000) + " of the page)'\n";
  return text + "ET\n";
}

// A page deflated as it grows, in pieces of any size (the sink drains
// whenever it fills or the input would wait), gives the same bytes as the
// page compressed whole on a worker: the document's bytes never depend on
// timing.
TEST(PageCompressor, PiecesAndWholePageGiveTheSameBytes) {
  const std::string text = page_text();
  PageCompressor compressor;
  start_compressor(compressor, 2);
  submit_page(compressor, text.data(), text.size());
  std::string whole;
  take_finished(compressor, WaitFor::all,
                [&](const char* bytes, size_t length) { whole.assign(bytes, length); });
  ASSERT_FALSE(whole.empty());
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, text.size()}) {
    std::string collected;
    drained = &collected;
    OutputStream out;
    start_drained_output(out, kOutputReserveLimit, to_memory, nullptr);
    ContentStream content;
    start_content(content);
    begin_content(content);
    for (size_t at = 0; at < text.size(); at += piece) {
      deflate_content(content, out, text.data() + at, std::min(piece, text.size() - at));
    }
    const uint64_t length = finish_content(content, out);
    flush_output(out);
    end_content(content);
    EXPECT_EQ(length, collected.size());
    EXPECT_EQ(collected == whole, true) << "pieces of " << piece;
  }
  drained = nullptr;
}

// The pages come back in the order they were handed in, whatever thread
// finished first.
TEST(PageCompressor, PagesComeBackInTheirOrder) {
  PageCompressor threaded, alone;
  start_compressor(threaded, 4);
  start_compressor(alone, 0);
  std::vector<std::string> from_threads, from_alone;
  for (int page = 0; page < 500; ++page) {
    // Pages of very different sizes, so that the workers finish out of order.
    const std::string text = std::string(page % 7 == 0 ? 60000 : 200, static_cast<char>('a' + page % 26)) +
                             std::to_string(page);
    submit_page(threaded, text.data(), text.size());
    submit_page(alone, text.data(), text.size());
    take_finished(threaded, WaitFor::room, [&](const char* b, size_t n) { from_threads.emplace_back(b, n); });
    take_finished(alone, WaitFor::room, [&](const char* b, size_t n) { from_alone.emplace_back(b, n); });
  }
  take_finished(threaded, WaitFor::all, [&](const char* b, size_t n) { from_threads.emplace_back(b, n); });
  take_finished(alone, WaitFor::all, [&](const char* b, size_t n) { from_alone.emplace_back(b, n); });
  ASSERT_EQ(from_threads.size(), 500u);
  EXPECT_EQ(from_threads == from_alone, true);
}

}  // namespace
}  // namespace varendil
