// SPDX-License-Identifier: MIT
#include "pages/parts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "host/processors.h"
#include "host/text_file.h"

// Parts are scanned 16 bytes at a time where the processor has SSE2,
// unless the build asks for the portable scan only (-DVARENDIL_SCALAR=ON).
#if defined(__SSE2__) && !defined(VARENDIL_SCALAR)
#define VARENDIL_SSE2_PARTS 1
#include <emmintrin.h>
#endif

namespace varendil {

namespace {

// How far past its nominal end a part looks for the LF that ends it: a
// longer line ends the parts, and the rest of the file is one pass.
constexpr size_t kLineReach = 4096;
// The fewest parts worth the threads.
constexpr int64_t kFewestParts = 4;
// The most threads that convert: with them the text that takes longest
// (one character in 20 beyond ASCII) is converted about as fast as it is
// written, and their parts of 32 KiB take less memory than four threads'
// parts of 64 KiB did.
constexpr int kMostThreads = 8;
// The most parts that go out in one write.
constexpr int64_t kMostPartsAWrite = 4;
// How often a waiting thread looks before it sleeps.
constexpr int kSpins = 4000;

// What a part's lines do to where the conversion stands, in order: so
// many printed lines, `continued` of them the rest of a line that wrapped
// (after_plain_lines); a form feed (after_form_feed); the empty rest of a
// form feed's line (after_empty_rest).
enum class StepKind : uint8_t { lines, form_feed, empty_rest };
struct Step {
  StepKind kind = StepKind::lines;
  int64_t lines = 0;
  int64_t continued = 0;
};
// The most steps a part's bytes may tell: a part with more form feeds
// waits for the conversion before it.
constexpr size_t kMostSteps = 64;

// A part is converted, then passes on where it ends (chain_on), and only
// then is done: the run's thread may write it and free it for another.
enum class Stage : int { free, read, converted, done };

// A part of the file, and what its conversion made: what its stream holds. The threads wait on a part
// for a change of its stage or its start.
struct Part {
  std::atomic<int64_t> index{-1};
  std::atomic<Stage> stage{Stage::free};
  // The part it takes next, once free.
  std::atomic<int64_t> ticket{0};
  std::mutex mutex;
  std::condition_variable changed;
  // Where it begins and ends in the file.
  int64_t begins = 0;
  int64_t ends = 0;
  // No part goes on from it: the conversion in parts ends where it begins.
  std::atomic<bool> last{false};
  // Whether its bytes tell what its lines do to where the conversion
  // stands (no zero byte; a form feed or a line that wraps only where the
  // bytes tell its columns): then `steps` say where it ends before it is
  // converted.
  bool plain = false;
  Step steps[kMostSteps];
  size_t step_count = 0;
  // It is converted from `from`, once that is known, and ends at `to`.
  std::atomic<bool> has_from{false};
  PageState from;
  PageState to;
  FileReport report;
  OutputStream out;
  // Its bytes would have been more than its stream holds: they are left,
  // and the parts end here.
  bool too_large = false;
};

// The parts in hand, a ring of them, and what every thread shares.
struct Parts {
  TextInput* input = nullptr;
  int64_t origin = 0;  // where the text begins in the file
  const Layout* layout = nullptr;
  const PageFormat* format = nullptr;
  const PageHeader* header = nullptr;
  int64_t first_page = 0;
  size_t part_size = 0;

  std::vector<std::unique_ptr<Part>> ring;
  std::atomic<int64_t> next{0};         // the next part to claim
  std::atomic<int64_t> end{INT64_MAX};  // no part from this one on is claimed
  std::atomic<bool> ending{false};
  // The first part whose `from` is not yet set, and that `from`.
  std::mutex chain_mutex;
  int64_t chain = 0;
  PageState chain_from;
};

Part& part_at(Parts& parts, int64_t k) { return *parts.ring[static_cast<size_t>(k) % parts.ring.size()]; }

// Tells the threads that wait on `part` that it has changed: once a
// waiter has looked and gone to sleep, which it does holding the lock.
void signal_part(Part& part) {
  { std::lock_guard lock(part.mutex); }
  part.changed.notify_all();
}

// Waits until `ready()` holds for `part`, or the parts end: looking again
// and again for about as long as a part takes to write, since waking a
// sleeping thread costs the one that wakes it more than that, then asleep.
template <typename Ready>
void wait_for(const Parts& parts, Part& part, Ready ready) {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (ready() || parts.ending.load()) return;
#if defined(VARENDIL_SSE2_PARTS)
    _mm_pause();
#endif
  }
  std::unique_lock lock(part.mutex);
  part.changed.wait(lock, [&] { return ready() || parts.ending.load(); });
}

// A part's stream drains only when the part's bytes would be more than it
// holds (a text whose every few bytes become many): held until their turn,
// parts like that would take memory without bound.
void refuse_bytes(OutputStream& out, const char*, size_t, bool) {
  static_cast<Part*>(out.drain_context)->too_large = true;
}

// The first LF in [from, to) of `text`, or `to`.
size_t find_lf(const char* text, size_t from, size_t to) {
  if (from >= to) return to;
  const void* lf = memchr(text + from, '\n', to - from);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - text) : to;
}

// The printed lines beyond one that the lines of `text` wrap into at the
// width, in `continued`, where the bytes tell: a line that fits however
// its tabs fall (a tab takes 8 columns at most, any other byte one at
// most), or one of ASCII without tabs, a column a byte (a CR before its LF
// is no part of it). False for any other line longer than the width.
bool wrapped_lines(const char* text, size_t length, int columns, int64_t& continued) {
  const auto width = static_cast<size_t>(columns);
  size_t at = 0;
  while (at < length) {
    const size_t lf = find_lf(text, at, length);
    size_t bytes = lf - at;
    if (bytes > 0 && lf < length && text[lf - 1] == '\r') --bytes;
    if (bytes * 8 > width) {
      const auto tabs = static_cast<size_t>(std::count(text + at, text + at + bytes, '\t'));
      if (bytes + 7 * tabs > width) {
        if (tabs > 0) return false;
        for (size_t i = at; i < at + bytes; ++i) {
          if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
        }
        continued += static_cast<int64_t>((bytes - 1) / width);
      }
    }
    at = lf + 1;
  }
  return true;
}

// Adds a step to the part's; false when it has as many as it may.
bool add_step(Part& part, StepKind kind, int64_t lines = 0, int64_t continued = 0) {
  if (kind == StepKind::lines && lines == 0) return true;
  if (part.step_count == kMostSteps) return false;
  part.steps[part.step_count++] = Step{kind, lines, continued};
  return true;
}

// The steps of a line with form feeds, as the full rules take it when its
// lines are cut at the width: each form feed ends its page after the text
// before it, unless that text reaches the width, which cuts the line there
// with its form feeds; the rest after the last one is a printed line, or
// nothing where it is empty. False where the bytes cannot tell: whether a
// text with tabs or characters beyond ASCII reaches the width when it may
// (a tab takes 8 columns at most, any other byte one at most, and ASCII
// without tabs a column a byte), or whether a rest with characters beyond
// ASCII prints anything.
bool form_feed_line_steps(const char* line, size_t length, int columns, Part& part) {
  if (length > 0 && line[length - 1] == '\r') --length;  // read as part of the LF
  const auto width = static_cast<size_t>(columns);
  for (size_t at = 0, rests = 0;; ++rests) {
    const void* found = memchr(line + at, '\f', length - at);
    const size_t ff = found ? static_cast<size_t>(static_cast<const char*>(found) - line) : length;
    const size_t bytes = ff - at;
    size_t tabs = 0;
    bool beyond_ascii = false;
    for (size_t i = at; i < ff; ++i) {
      tabs += line[i] == '\t';
      beyond_ascii |= static_cast<unsigned char>(line[i]) >= 0x80;
    }
    if (ff == length) {
      if (rests == 0) return add_step(part, StepKind::lines, 1);
      if (bytes == 0) return add_step(part, StepKind::empty_rest);
      return !beyond_ascii && add_step(part, StepKind::lines, 1);
    }
    bool reaches_width = false;
    if (bytes + 7 * tabs >= width) {
      if (tabs > 0 || beyond_ascii) return false;
      reaches_width = bytes >= width;
    }
    if (reaches_width) return add_step(part, StepKind::lines, 1);
    if (!add_step(part, StepKind::form_feed)) return false;
    at = ff + 1;
  }
}

// The steps of a part's text whose lines are cut at the width, where form
// feeds stand among them (no zero byte): the lines between those that hold
// them are printed lines, one each.
bool form_feed_steps(const char* text, size_t length, int columns, Part& part) {
  size_t at = 0;  // the first line not yet taken
  for (;;) {
    const void* found = memchr(text + at, '\f', length - at);
    if (!found) break;
    const auto ff = static_cast<size_t>(static_cast<const char*>(found) - text);
    size_t begins = ff;
    while (begins > at && text[begins - 1] != '\n') --begins;
    const size_t lf = find_lf(text, ff, length);
    if (!add_step(part, StepKind::lines, std::count(text + at, text + begins, '\n')) ||
        !form_feed_line_steps(text + begins, lf - begins, columns, part)) {
      return false;
    }
    at = lf + 1;
  }
  return add_step(part, StepKind::lines, std::count(text + at, text + length, '\n'));
}

// What a part's bytes hold that says how it is converted: its LFs, and
// whether a form feed, a zero byte or a Ctrl-Z is among them.
struct PartBytes {
  int64_t lines = 0;
  bool unusual = false;
};

PartBytes scan_part(const char* text, size_t length) {
  PartBytes found;
  size_t at = 0;
#if defined(VARENDIL_SSE2_PARTS)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i ff = _mm_set1_epi8('\f');
  const __m128i zero = _mm_setzero_si128();
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  __m128i unusual = zero;
  // The LFs are counted in bytes, 255 blocks at most, then added up.
  while (at + 16 <= length) {
    __m128i counts = zero;
    for (int blocks = 0; blocks < 255 && at + 16 <= length; ++blocks, at += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
      unusual = _mm_or_si128(unusual, _mm_or_si128(_mm_cmpeq_epi8(v, ff),
                                                   _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, ctrl_z))));
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    found.lines += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  }
  found.unusual = _mm_movemask_epi8(unusual) != 0;
#endif
  for (; at < length; ++at) {
    const char c = text[at];
    found.lines += c == '\n';
    found.unusual |= c == '\f' || c == '\0' || c == kCtrlZ;
  }
  return found;
}

// Reads part k of the file and finds its lines: it begins after the first
// LF at or after its nominal start (the file's first part at the start),
// and ends with the first LF at or after the next part's nominal start.
void read_part(const Parts& parts, Part& part, int64_t k, TextInput& text) {
  const size_t size = parts.part_size;
  char* buffer = text.buffer.get();
  const int64_t nominal = parts.origin + k * static_cast<int64_t>(size);
  const size_t n = read_text_part(*parts.input, nominal, buffer, size + kLineReach);
  part.last = true;
  size_t begin = 0;
  if (k > 0) {
    begin = find_lf(buffer, 0, n);
    if (begin == n) return;
    ++begin;
  }
  // A part whose first LF is past the next one's start too is empty.
  size_t end = begin;
  if (begin <= size) {
    end = find_lf(buffer, size, n);
    if (end == n) return;
    ++end;
  }
  const size_t length = end - begin;
  const char* const bytes_at = buffer + begin;
  const PartBytes bytes = scan_part(bytes_at, length);
  if (bytes.unusual && memchr(bytes_at, kCtrlZ, length)) return;
  part.last = false;
  part.begins = nominal + static_cast<int64_t>(begin);
  part.ends = nominal + static_cast<int64_t>(end);
  part.step_count = 0;
  const Layout& layout = *parts.layout;
  if (!bytes.unusual) {
    int64_t continued = 0;
    part.plain = (!layout.wrap || wrapped_lines(bytes_at, length, layout.columns, continued)) &&
                 add_step(part, StepKind::lines, bytes.lines + continued, continued);
  } else {
    part.plain = !layout.wrap && !memchr(bytes_at, '\0', length) &&
                 form_feed_steps(bytes_at, length, layout.columns, part);
  }
  start_text_part(text, begin, length);
}

// No part from `end` on is claimed.
void end_parts_at(Parts& parts, int64_t end) {
  int64_t now = parts.end.load();
  while (end < now && !parts.end.compare_exchange_weak(now, end)) {
  }
}

// Sets `from` for the parts whose start is known now: the first part's is
// where the file begins, a plain part's successor's follows from its
// lines, any other part's successor waits for its conversion.
void chain_on(Parts& parts) {
  std::lock_guard lock(parts.chain_mutex);
  while (parts.chain < parts.next.load()) {
    Part& part = part_at(parts, parts.chain);
    const Stage stage = part.stage.load();
    if (part.index.load() != parts.chain || stage == Stage::free) return;
    if (!part.has_from.load()) {
      part.from = parts.chain_from;
      part.has_from.store(true);
      signal_part(part);
    }
    if (part.last) return;
    if (part.plain) {
      PageState at = part.from;
      for (size_t i = 0; i < part.step_count; ++i) {
        const Step& step = part.steps[i];
        switch (step.kind) {
          case StepKind::lines: at = after_plain_lines(*parts.layout, at, step.lines, step.continued); break;
          case StepKind::form_feed: at = after_form_feed(at); break;
          case StepKind::empty_rest: at = after_empty_rest(at); break;
        }
      }
      parts.chain_from = at;
    } else if (stage >= Stage::converted) {
      parts.chain_from = part.to;
    } else {
      return;
    }
    ++parts.chain;
  }
}

// Converts part `part`, whose text `text` holds, from `from`.
void convert_part(const Parts& parts, Part& part, TextInput& text, const PageState& from) {
  part.too_large = false;
  part.out.used = 0;
  part.report = FileReport{};
  part.to = from;
  paginate_part(text, *parts.layout, *parts.format, parts.first_page, part.to, part.out,
                parts.header, part.report);
}

// A converting thread: claims the next part, reads it into `text`, waits
// until where it begins is known, converts it, and goes on to the next.
void convert_parts(Parts& parts, TextInput& text) {
  for (;;) {
    const int64_t k = parts.next.fetch_add(1);
    if (k >= parts.end.load()) return;
    Part& part = part_at(parts, k);
    wait_for(parts, part, [&] { return part.ticket.load() == k; });
    if (parts.ending.load()) return;
    part.has_from.store(false);
    read_part(parts, part, k, text);
    part.index.store(k);
    if (part.last) end_parts_at(parts, k + 1);
    part.stage.store(part.last ? Stage::done : Stage::read);
    signal_part(part);
    chain_on(parts);
    if (part.last) continue;
    wait_for(parts, part, [&] { return part.has_from.load(); });
    if (parts.ending.load()) return;
    try {
      convert_part(parts, part, text, part.from);
    } catch (const std::bad_alloc&) {
      // Memory has run out: the parts end here, and one pass goes on
      // from this part, as far as memory lets it.
      part.last = true;
    }
    if (part.too_large) part.last = true;
    if (part.last) end_parts_at(parts, k + 1);
    part.stage.store(Stage::converted);
    chain_on(parts);
    part.stage.store(Stage::done);
    signal_part(part);
  }
}

}  // namespace

PartsPlan parts_plan_for_machine() {
  PartsPlan plan;
  // One thread beside the run's converts no faster than one pass, whose
  // writer thread writes beside it too.
  const int threads = std::min(usable_processors() - 1, kMostThreads);
  plan.threads = threads >= 2 ? threads : 0;
  return plan;
}

int64_t convert_in_parts(TextInput& input, const Layout& layout, const PageFormat& format,
                         int64_t first_page, PageState& at, OutputStream& sink,
                         const PageHeader* header, FileReport& report,
                         const volatile std::sig_atomic_t* stop, const PartsPlan& plan) {
  if (plan.threads <= 0 || plan.part_size == 0 || format.page_ended) return -1;
  // Stopped already: one pass ends the page.
  if (stop != nullptr && *stop != 0) return -1;
  if (input.may_wait || input.rest_fd >= 0 || input.at_end || input.begin != input.end ||
      input.held_cr) {
    return -1;
  }
  const int64_t origin = text_position(input);
  const int64_t size = text_file_size(input);
  if (origin < 0 || size - origin < kFewestParts * static_cast<int64_t>(plan.part_size)) return -1;

  Parts parts;
  parts.input = &input;
  parts.origin = origin;
  parts.layout = &layout;
  parts.format = &format;
  parts.header = header;
  parts.first_page = first_page;
  parts.part_size = plan.part_size;
  parts.chain_from = at;
  // A text for each thread, a part in hand for each and two more.
  std::vector<TextInput> texts;
  std::vector<std::thread> threads;
  try {
    texts.resize(static_cast<size_t>(plan.threads));
    for (TextInput& text : texts) {
      text.capacity = plan.part_size + kLineReach;
      text.buffer.reset(new char[text.capacity + kTextPadding]());
    }
    for (int i = 0; i < plan.threads + 2; ++i) {
      auto part = std::make_unique<Part>();
      part->ticket.store(i);
      // Three times a part's bytes: those of any common text.
      start_drained_output(part->out, kOutputReserveLimit + 3 * plan.part_size, refuse_bytes,
                           part.get());
      parts.ring.push_back(std::move(part));
    }
    for (TextInput& text : texts) {
      threads.emplace_back([&parts, &text] { convert_parts(parts, text); });
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  if (threads.empty()) return -1;

  // The run's thread writes the parts out in order, each once it is
  // converted from where the one before it ended: those that are ready
  // together in one write.
  int64_t rest = origin;
  for (int64_t k = 0;;) {
    if ((stop != nullptr && *stop != 0) || sink.error != 0) break;
    std::string_view spans[kMostPartsAWrite];
    int64_t taken = 0;
    bool ends = false;
    while (taken < kMostPartsAWrite) {
      Part& part = part_at(parts, k + taken);
      auto ready = [&] { return part.index.load() == k + taken && part.stage.load() == Stage::done; };
      if (!ready()) {
        if (taken > 0) break;
        wait_for(parts, part, ready);
      }
      // A part converted from anywhere else (which where its start was
      // reckoned never gives) is left, as are those after it: the rest of
      // the file goes in one pass.
      if (part.last || part.begins != rest || !(part.from == at)) {
        ends = true;
        break;
      }
      if (part.report.cut_lines > 0 && report.cut_lines == 0) {
        report.first_cut_line = part.report.first_cut_line;
      }
      report.cut_lines += part.report.cut_lines;
      at = part.to;
      rest = part.ends;
      spans[taken] = std::string_view(part.out.buffer.get(), part.out.used);
      ++taken;
    }
    write_output_spans(sink, spans, static_cast<size_t>(taken));
    for (int64_t i = 0; i < taken; ++i, ++k) {
      Part& part = part_at(parts, k);
      part.stage.store(Stage::free);
      part.ticket.store(k + static_cast<int64_t>(parts.ring.size()));
      signal_part(part);
    }
    if (ends) break;
  }
  parts.ending.store(true);
  for (auto& part : parts.ring) signal_part(*part);
  for (std::thread& thread : threads) thread.join();
  return rest;
}

}  // namespace varendil
