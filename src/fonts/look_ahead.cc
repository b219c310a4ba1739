// SPDX-License-Identifier: MIT
#include "fonts/look_ahead.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "host/font_places.h"
#include "host/memory_pages.h"
#include "host/processors.h"
#include "text/characters.h"
#include "text/text_input.h"
#include "text/utf8.h"

#if defined(__SSE2__) && !defined(VARENDIL_SCALAR)
#define VARENDIL_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace varendil {

namespace {

// One read's bytes, for each thread: reads from 192 KiB on measured three
// times slower (the kernel's copy no longer stays in the processor's
// second-level cache); 16 KiB reads as fast as 32, 64 or 128 KiB (100 MB
// of Greek, of UTF-8, of Latin-1; plain ASCII 10 % slower, which only a
// run that reads ahead first waits for: a PDF, standard input, a pipe or
// device as the destination), and twelve threads' buffers take 192 KB
// less of the peak memory than at 32 KiB.
constexpr size_t kReadSize = 16 * 1024;
// The longest sequence a character takes.
constexpr size_t kLongestSequence = 4;
constexpr unsigned char kCtrlZ = 26;
// The most threads that read at once: the copies from the system's cache
// gain little beyond 6 (100 MB of ASCII: 23 ms on 2 threads, 10 on 4, 8 on
// 6 and on 8), but text dense in characters beyond ASCII, whose decoding
// the threads share, gains up to 12 (100 MB of Greek and Cyrillic: 31 to
// 42 ms on 6 threads, 20 to 24 on 12).
constexpr unsigned kMostThreads = 12;
// The scan's blocks.
constexpr size_t kBlock = 64;

// A character beyond Courier's repertoire in one part of a file: where it
// came first, the LFs of the part before that, and how often it came.
struct Found {
  char32_t code;
  uint64_t offset;
  uint64_t lines;
  uint64_t count;
};

struct Scanner;

// What one part held: its characters in the order first met (those of
// `by`, the scanner that took it, from `first` to `end`), its LFs, and
// whether the text ended in it (a Ctrl-Z, or a read that failed).
struct PartResult {
  const Scanner* by = nullptr;
  size_t first = 0, end = 0;
  uint64_t lines = 0;
  bool text_ended = false;
};

// Where a part's bytes come from: a file read at offsets, or a stream read
// from its start.
struct Source {
  const FileForParts* file;
  TextInput* stream;
};

size_t read_from(const Source& source, uint64_t offset, unsigned char* to, size_t size) {
  if (source.file) return read_file_part(*source.file, offset, to, size);
  return read_text_block(*source.stream, reinterpret_cast<char*>(to), size);
}

// How many characters a scanner has room for in its own pages, in all its
// parts; more go to the heap.
constexpr size_t kFoundRoom = 1024;
// The blocks of 256 counts a scanner has room for in its own pages; more
// (a text in many blocks of ideographs) come from the heap.
constexpr size_t kPooledBlocks = 64;

// One thread's scan: its buffer, how often each code point came in the
// part at hand (0: not met yet; those of two bytes in a table of its own,
// the rest of the Basic Multilingual Plane in blocks of 256 made when
// first needed, the others in `others`), and the characters that its parts
// found, part after part. Scanners are made in ScannerMemory by the
// thread that starts the others: a thread that scans allocates nothing
// (but for more blocks or characters than its room holds, or one beyond
// the Basic Multilingual Plane), for a thread's first allocation makes it
// a heap of its own, and mapping that holds back every thread that takes
// a fault.
struct Scanner {
  static constexpr size_t kCapacity = kReadSize + kLongestSequence;
  Scanner(unsigned char* memory, Found* found_memory, uint32_t* blocks_memory)
      : buffer(memory), pool(blocks_memory), found_room(found_memory) {}
  unsigned char* buffer;
  uint32_t two_byte[0x800] = {};
  uint32_t* blocks[256] = {};
  uint32_t* pool;  // room for kPooledBlocks blocks
  size_t pooled = 0;
  std::vector<std::unique_ptr<uint32_t[]>> spilled;
  std::unordered_map<char32_t, uint32_t> others;
  // The characters found: the first kFoundRoom in `found_room`.
  Found* found_room;
  std::vector<Found> found_more;
  size_t found = 0;
  PartResult* result = nullptr;
  // Told of the first character found, or null.
  LookAheadSignals* signals = nullptr;
  // The LFs of the part before `lines_at`.
  uint64_t lines = 0;
  const unsigned char* lines_at = nullptr;
};

// The scanners of a look-ahead, each with its buffer and room for its
// characters and blocks of counts, in whole pages from the system that are
// given back whole at its end, on every way out: a heap would keep them
// (the more so the heap of a thread that made them), and the conversion
// that comes after or runs beside would not take them. Room for `most`;
// each made when asked for, its buffer brought in then where `bring_in`
// says so (a thread that scans it then takes no fault on it, which a
// conversion that waits for the look-ahead gains by; beside a conversion,
// a buffer that the parts leave unused takes no memory); of its room, only
// the pages it uses.
struct ScannerMemory {
  static constexpr size_t kPage = 4096;
  static constexpr size_t kBufferAt = (sizeof(Scanner) + 63) / 64 * 64;
  static constexpr size_t kFoundAt = (kBufferAt + Scanner::kCapacity + kPage - 1) / kPage * kPage;
  static constexpr size_t kPoolAt = kFoundAt + kFoundRoom * sizeof(Found);
  static constexpr size_t kSlot = kPoolAt + kPooledBlocks * 256 * sizeof(uint32_t);
  explicit ScannerMemory(size_t most)
      : size(most * kSlot), pages(static_cast<unsigned char*>(zeroed_pages(size))) {}
  ~ScannerMemory() {
    for (size_t i = 0; i < made; ++i) of(i).~Scanner();
    free_zeroed_pages(pages, size);
  }
  ScannerMemory(const ScannerMemory&) = delete;
  ScannerMemory& operator=(const ScannerMemory&) = delete;
  // Scanner `i`, made first if it is not yet (i < most).
  Scanner& of(size_t i) {
    for (; made <= i; ++made) {
      unsigned char* const slot = pages + made * kSlot;
      new (slot) Scanner(slot + kBufferAt, reinterpret_cast<Found*>(slot + kFoundAt),
                         reinterpret_cast<uint32_t*>(slot + kPoolAt));
      if (bring_in) {
        for (size_t at = kBufferAt; at < kFoundAt; at += kPage) slot[at] = 0;
      }
    }
    return *std::launder(reinterpret_cast<Scanner*>(pages + i * kSlot));
  }
  size_t made = 0, size;
  unsigned char* pages;
  bool bring_in = true;
};

// Character `i` that the scanner found.
inline Found& found_at(Scanner& s, size_t i) {
  return i < kFoundRoom ? s.found_room[i] : s.found_more[i - kFoundRoom];
}
inline const Found& found_at(const Scanner& s, size_t i) {
  return i < kFoundRoom ? s.found_room[i] : s.found_more[i - kFoundRoom];
}

// A new block of counts, all 0.
__attribute__((noinline)) uint32_t* new_block(Scanner& s) {
  if (s.pooled < kPooledBlocks) return s.pool + 256 * s.pooled++;
  s.spilled.push_back(std::make_unique<uint32_t[]>(256));
  return s.spilled.back().get();
}

// The count of `code`.
inline uint32_t& count_of(Scanner& s, char32_t code) {
  if (code < 0x800) return s.two_byte[code];
  if (code >= 0x10000) return s.others[code];
  uint32_t*& block = s.blocks[code >> 8];
  if (block == nullptr) block = new_block(s);
  return block[code & 0xFF];
}

// Adds the character `code`, met first at `at` (byte `offset` of the
// file), with the LFs before it.
__attribute__((noinline)) void found_first(Scanner& s, char32_t code, const unsigned char* at,
                                           uint64_t offset) {
  uint64_t lines = s.lines;
  for (const unsigned char* q = s.lines_at; q < at; ++q) lines += *q == '\n';
  const Found f{code, offset, lines, 0};
  if (s.found < kFoundRoom) {
    new (s.found_room + s.found) Found(f);
  } else {
    s.found_more.push_back(f);
  }
  ++s.found;
  if (s.signals) s.signals->met = 1;
}

// Looks at the three-byte character `code`, first met at `at` (byte
// `offset` of the file) and counted: it is found when Courier lacks it.
// One that Courier has keeps its count, which is never taken, so that it
// is not looked at again.
__attribute__((noinline)) void first_of_three(Scanner& s, uint32_t code, const unsigned char* at,
                                              uint64_t offset) {
  if (decode_short_character(at).kind == CharacterKind::beyond) found_first(s, code, at, offset);
}

// Counts the character `code`, which stands at `at` (byte `offset` of the
// file).
inline void note(Scanner& s, char32_t code, const unsigned char* at, uint64_t offset) {
  uint32_t& count = count_of(s, code);
  if (count++ == 0) found_first(s, code, at, offset);
}

// Takes the counts of the part, and gets the tables ready for the next.
void end_part(Scanner& s) {
  s.result->end = s.found;
  for (size_t i = s.result->first; i < s.result->end; ++i) {
    Found& f = found_at(s, i);
    uint32_t& count = count_of(s, f.code);
    f.count = count;
    count = 0;
  }
  s.others.clear();
}

// Reads the character at `q`, whose first byte leads a sequence (0xC2 to
// 0xF4) and is followed by a continuation byte, from the bytes [q, end),
// with `more` telling whether bytes follow `end`; counts it when it is
// beyond Courier (a combining mark only where it composes with no byte
// before it: `before` is the byte before q). Returns the bytes it takes
// (1 for a byte that begins no well-formed sequence), or 0 when it may go
// on past `end`.
size_t take_character(Scanner& s, const unsigned char* q, const unsigned char* end, bool more,
                      unsigned char before, uint64_t offset) {
  Character ch;
  if (q[0] <= 0xDF) {
    ch = kTwoByteCharacters[((q[0] & 0x1Fu) << 6 | (q[1] & 0x3Fu)) - 0x80];
  } else {
    ch = decode_other_character(q, end, more);
    if (ch.kind == CharacterKind::need_more) return 0;
    if (ch.length < 2) return 1;
  }
  if (ch.kind == CharacterKind::beyond ||
      (ch.kind == CharacterKind::mark && compose(before, ch.byte) == 0)) {
    note(s, code_point_of(q, ch.length), q, offset);
  }
  return ch.length;
}

// Whether `c` continues a sequence, and whether it may lead one.
constexpr bool continues(unsigned char c) { return c >= 0x80 && c <= 0xBF; }
constexpr bool leads(unsigned char c) { return c >= 0xC2 && c <= 0xF4; }
// Whether the lead `c` and the continuation `next` are a character of
// U+00A0 to U+00FF: one of Latin-1's, all of which Courier has, and the
// most common of a text beyond ASCII. The scan passes them by.
constexpr bool latin1_pair(unsigned char c, unsigned char next) { return c == 0xC3 || (c == 0xC2 && next >= 0xA0); }

// The characters of one block of kBlock bytes at `p` whose sequences may
// be well formed: `starts` has bit i set for a byte that leads one and is
// followed by a continuation byte (none from a Ctrl-Z on: the caller
// clears those). Characters before `resume` are taken. Returns where the
// next character begins.
const unsigned char* take_block(Scanner& s, const unsigned char* p, uint64_t starts,
                                const unsigned char* resume, const unsigned char* end,
                                const unsigned char* buffer, unsigned char before,
                                uint64_t base) {
  while (starts != 0) {
    const unsigned char* q = p + __builtin_ctzll(starts);
    starts &= starts - 1;
    if (q < resume) continue;
    if (q[0] <= 0xDF) {
      // Two bytes (Greek, Cyrillic, Hebrew, the marks): right here.
      const uint32_t code = (q[0] & 0x1Fu) << 6 | (q[1] & 0x3Fu);
      const Character ch = kTwoByteCharacters[code - 0x80];
      resume = q + 2;
      if (ch.kind == CharacterKind::beyond) {
        if (s.two_byte[code]++ == 0) found_first(s, code, q, base + static_cast<uint64_t>(q - buffer));
      } else if (ch.kind == CharacterKind::mark && compose(q > buffer ? q[-1] : before, ch.byte) == 0) {
        note(s, code, q, base + static_cast<uint64_t>(q - buffer));
      }
      continue;
    }
    if (q[0] >= 0xE0 && q[0] <= 0xEF && continues(q[2]) &&
        q[1] >= (q[0] == 0xE0 ? 0xA0 : 0x80) && q[1] <= (q[0] == 0xED ? 0x9F : 0xBF)) {
      // Three bytes, well formed (punctuation, arrows, box drawing, the
      // scripts of Asia): right here too. Each is counted, Courier's too,
      // and looked at only when first met in the part; none is a mark.
      resume = q + 3;
      const uint32_t code = (q[0] & 0x0Fu) << 12 | (q[1] & 0x3Fu) << 6 | (q[2] & 0x3Fu);
      if (count_of(s, code)++ == 0) first_of_three(s, code, q, base + static_cast<uint64_t>(q - buffer));
      continue;
    }
    const unsigned char b = q > buffer ? q[-1] : before;
    const size_t n = take_character(s, q, end, true, b, base + static_cast<uint64_t>(q - buffer));
    resume = q + n;
  }
  return resume;
}

// How the scan of a buffer ended.
enum class Stop : uint8_t {
  carry,     // at a character that may go on in the next read (or the buffer's end)
  part_end,  // at the first byte below 128 at or after the part's end
  text_end,  // at a Ctrl-Z
};

struct Scanned {
  size_t at;
  Stop why;
};

// Scans the `n` bytes of `buffer`, which begins at byte `base` of the file
// (`before` is the byte before it), from `from` on: every character that
// begins in it, but for one that may go on past it when `more` bytes
// follow. The part ends at its first byte below 128 at or after `stop`.
Scanned scan_buffer(Scanner& s, const unsigned char* buffer, size_t from, size_t n, bool more,
                    uint64_t base, uint64_t stop, unsigned char before) {
  const unsigned char* p = buffer + from;
  const unsigned char* const end = buffer + n;
  // The blocks lie before the part's end and leave a character's bytes
  // after them in the buffer.
  const size_t stop_at = stop > base ? static_cast<size_t>(std::min<uint64_t>(stop - base, n)) : 0;
  const unsigned char* const blocks_end =
      buffer + std::min(stop_at, n >= kBlock + kLongestSequence ? n - kLongestSequence : 0);
  const unsigned char* resume = p;
  s.lines_at = p;
#if defined(VARENDIL_SSE2_SCAN)
  const __m128i zero = _mm_setzero_si128(), lf = _mm_set1_epi8('\n'),
                ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  __m128i counts = zero;  // LFs per byte lane, at most 4 a block
  int counted_blocks = 0;
  auto fold = [&](const unsigned char* at) {
    const __m128i sums = _mm_sad_epu8(counts, zero);
    s.lines += static_cast<uint64_t>(_mm_extract_epi16(sums, 0) + _mm_extract_epi16(sums, 4));
    s.lines_at = at;
    counts = zero;
    counted_blocks = 0;
  };
  for (; p + kBlock <= blocks_end; p += kBlock) {
    __m128i v[4];
    unsigned flags[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      flags[k] = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v[k], _mm_cmpeq_epi8(v[k], ctrl_z))));
    }
    if ((flags[0] | flags[1] | flags[2] | flags[3]) != 0) {
      // Bytes of 128 or more, or a Ctrl-Z. Signed, the continuation bytes
      // are -128 to -65 (from 0xA0 on, -96), the leads -62 to -12.
      const __m128i below_lead = _mm_set1_epi8(-64);
      uint64_t cont = 0;
      __m128i any_z = zero;
      for (int k = 0; k < 4; ++k) {
        cont |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v[k], below_lead))) << 16 * k;
        any_z = _mm_or_si128(any_z, _mm_cmpeq_epi8(v[k], ctrl_z));
      }
      const bool has_z = _mm_movemask_epi8(any_z) != 0;
      // A character takes a continuation byte after its lead, in this
      // block or as the next one's first: a block without one (Latin-1
      // text, say) holds no character to take.
      if (cont != 0 || has_z || continues(p[kBlock])) {
        fold(p);
        // The leads but 0xC3 (whose characters are all Latin-1's), the
        // leads 0xC2, and the continuation bytes from 0xA0 on.
        uint64_t lead = 0, c2 = 0, high_cont = 0;
        const __m128i above_cont = _mm_set1_epi8(-63), past_lead = _mm_set1_epi8(-11),
                      below_high_cont = _mm_set1_epi8(-97), lead_c2 = _mm_set1_epi8(-62),
                      lead_c3 = _mm_set1_epi8(-61);
        for (int k = 0; k < 4; ++k) {
          const int shift = 16 * k;
          const __m128i leads = _mm_andnot_si128(
              _mm_cmpeq_epi8(v[k], lead_c3),
              _mm_and_si128(_mm_cmpgt_epi8(v[k], above_cont), _mm_cmplt_epi8(v[k], past_lead)));
          lead |= static_cast<uint64_t>(_mm_movemask_epi8(leads)) << shift;
          c2 |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], lead_c2))) << shift;
          high_cont |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v[k], below_high_cont))) << shift;
        }
        high_cont &= cont;
        uint64_t starts = lead & (cont >> 1 | uint64_t{continues(p[kBlock])} << 63);
        starts &= ~(c2 & (high_cont >> 1 | uint64_t{p[kBlock] >= 0xA0} << 63));
        if (!has_z) {
          resume = take_block(s, p, starts, resume, end, buffer, before, base);
        } else {
          uint64_t z = 0;
          for (int k = 0; k < 4; ++k) {
            z |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], ctrl_z))) << 16 * k;
          }
          starts &= (uint64_t{1} << __builtin_ctzll(z)) - 1;
          take_block(s, p, starts, resume, end, buffer, before, base);
          return {static_cast<size_t>(p + __builtin_ctzll(z) - buffer), Stop::text_end};
        }
      }
    }
    for (int k = 0; k < 4; ++k) counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v[k], lf));
    if (++counted_blocks == 63) fold(p + kBlock);
  }
  fold(p);
#else
  // The portable form: in words of 8 bytes, a word holds a Ctrl-Z or an LF
  // where it xor that byte repeated has a zero byte, which counts exactly
  // as below.
  constexpr uint64_t kHigh = 0x8080808080808080u, kLow = 0x7F7F7F7F7F7F7F7Fu;
  constexpr uint64_t kOnes = 0x0101010101010101u;
  auto zero_bytes = [](uint64_t x) {  // bit 7 of each byte of x that is 0
    return ~(((x & kLow) + kLow) | x | kLow);
  };
  for (; p + kBlock <= blocks_end; p += kBlock) {
    uint64_t w[8];
    memcpy(w, p, sizeof w);
    uint64_t flagged = 0;
    for (uint64_t x : w) flagged |= (x & kHigh) | zero_bytes(x ^ (kOnes * kCtrlZ));
    if (flagged != 0) {
      s.lines_at = p;
      uint64_t starts = 0;
      size_t z = kBlock;
      for (size_t i = 0; i < kBlock; ++i) {
        if (p[i] == kCtrlZ && z == kBlock) z = i;
        if (leads(p[i]) && continues(p[i + 1]) && !latin1_pair(p[i], p[i + 1]) && i < z) {
          starts |= uint64_t{1} << i;
        }
      }
      resume = take_block(s, p, starts, resume, end, buffer, before, base);
      if (z != kBlock) return {static_cast<size_t>(p + z - buffer), Stop::text_end};
    }
    for (uint64_t x : w) s.lines += static_cast<uint64_t>(__builtin_popcountll(zero_bytes(x ^ (kOnes * '\n'))));
    s.lines_at = p + kBlock;
  }
#endif
  // The rest a byte at a time, and past the part's end up to its first
  // byte below 128 (a character that began before it is the part's).
  const unsigned char* q = std::max(p, resume);
  for (uint64_t offset = base + static_cast<uint64_t>(q - buffer); q < end;) {
    const unsigned char c = *q;
    if (c < 0x80) {
      if (offset >= stop) return {static_cast<size_t>(q - buffer), Stop::part_end};
      if (c == kCtrlZ) return {static_cast<size_t>(q - buffer), Stop::text_end};
      s.lines += c == '\n';
      s.lines_at = ++q;
      ++offset;
      continue;
    }
    if (more && static_cast<size_t>(end - q) < kLongestSequence) break;
    size_t taken = 1;
    if (leads(c) && end - q >= 2 && continues(q[1])) {
      taken = take_character(s, q, end, more, q > buffer ? q[-1] : before, offset);
      if (taken == 0) break;
    }
    q += taken;
    offset += taken;
    s.lines_at = q;
  }
  return {static_cast<size_t>(q - buffer), Stop::carry};
}

// Scans the part of a file that begins at its first byte below 128 at or
// after `start` (the file's start for 0) and ends at the first such byte
// at or after `stop`: so that the parts meet at a character's start,
// without one knowing where another ends.
void scan_part(Scanner& s, const Source& source, uint64_t start, uint64_t stop, PartResult& result) {
  s.result = &result;
  result.by = &s;
  result.first = result.end = s.found;
  s.lines = 0;
  unsigned char* const buffer = s.buffer;
  uint64_t base = start;  // the file's byte at buffer[0]
  size_t kept = 0;
  unsigned char before = 0;
  if (start > 0) {
    // Read from the byte before `start` on, for the byte before the part.
    uint64_t at = start - 1;
    for (;;) {
      const size_t n = read_from(source, at, buffer, kReadSize);
      size_t i = 1;
      while (i < n && buffer[i] >= 0x80) ++i;
      if (i < n) {
        before = buffer[i - 1];
        kept = n - i;
        memmove(buffer, buffer + i, kept);
        base = at + i;
        break;
      }
      if (n < 2) return;  // the file ends first: the part is empty
      at += n - 1;
    }
  }
  for (;;) {
    const size_t got = read_from(source, base + kept, buffer + kept, Scanner::kCapacity - kept);
    const size_t n = kept + got;
    const bool more = got > 0;
    const Scanned scanned = scan_buffer(s, buffer, 0, n, more, base, stop, before);
    if (scanned.why != Stop::carry) {
      result.text_ended = scanned.why == Stop::text_end;
      break;
    }
    if (!more) {
      // A part that ends before its end (a read failed, or the file was
      // cut short while it was read) ends the file's text there, as it
      // ends the conversion's.
      result.text_ended = stop != UINT64_MAX && base + n < stop;
      break;
    }
    // What is left is a character that may go on: it goes first.
    if (scanned.at > 0) before = buffer[scanned.at - 1];
    kept = n - scanned.at;
    memmove(buffer, buffer + scanned.at, kept);
    base += scanned.at;
  }
  result.lines = s.lines;
  end_part(s);
}

// Adds what a part found to the set, in its order: a character no font has
// counts as often as it came; the first of them gets its line, `lines`
// being the file's LFs before the part.
void add_found(GlyphSet& set, const PartResult& part, const std::string& path, uint64_t lines) {
  for (size_t i = part.first; i < part.end; ++i) {
    const Found& f = found_at(*part.by, i);
    const bool none_before = set.missing == 0;
    add_character(set, f.code, path, f.offset);
    const uint16_t n = glyph_number(set, f.code);
    if (n != kNotMet && n != kPrintsNothing && set.glyphs[n - 1u].boxed) set.missing += f.count - 1;
    if (none_before && set.missing > 0) set.first_missing_line = static_cast<int64_t>(lines + f.lines + 1);
  }
}

// One part of one file, for the threads.
struct Part {
  size_t file;
  uint64_t start, stop;
  PartResult result;
};

// Takes the parts one after another, from `next` on, until none is left,
// with the scanner `s`, calling `between` (where given) before each. What
// goes wrong (memory that runs out) is kept in `failure`, for the thread
// that waits for them all.
void scan_parts(const std::vector<std::string>& paths, std::vector<Part>& parts,
                std::atomic<size_t>& next, Scanner& s, std::exception_ptr& failure,
                const std::function<void()>& between = {}) {
  try {
    for (;;) {
      if (between) between();
      const size_t i = next.fetch_add(1);
      if (i >= parts.size()) break;
      Part& part = parts[i];
      FileForParts file;
      int error = 0;
      if (!open_file_for_parts(paths[part.file], file, error)) {
        part.result.text_ended = true;
        continue;
      }
      scan_part(s, Source{&file, nullptr}, part.start, part.stop, part.result);
      close_file_for_parts(file);
    }
  } catch (...) {
    failure = std::current_exception();
    next = parts.size();
  }
}

// The beginning of a text that a conversion beside the look-ahead waits
// for: a text in another script holds its characters by then.
constexpr uint64_t kBeginning = 64 * 1024;

// Looks at the beginning of the file `path` alone, for a conversion that
// waits for it (`signals`; look_ahead tells it when it is done): what it
// finds there is found again with the rest.
void look_at_beginning(const std::string& path, Scanner& s, LookAheadSignals& signals) {
  FileForParts file;
  int error = 0;
  if (open_file_for_parts(path, file, error)) {
    PartResult result;
    s.signals = &signals;
    scan_part(s, Source{&file, nullptr}, 0, kBeginning, result);
    close_file_for_parts(file);
  }
}

}  // namespace

void look_ahead(GlyphSet& set, const std::vector<std::string>& paths, uint64_t part_size,
                LookAheadSignals* signals) {
  if (!set.enabled) return;
  std::vector<uint64_t> sizes(paths.size());
  std::vector<bool> readable(paths.size());
  uint64_t total = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    FileForParts file;
    int error = 0;
    readable[i] = open_file_for_parts(paths[i], file, error);
    if (!readable[i]) continue;
    sizes[i] = file.size;
    total += file.size;
    close_file_for_parts(file);
  }
  const auto processors = static_cast<unsigned>(usable_processors());
  const unsigned most_readers = std::min(processors, kMostThreads);
  unsigned readers = most_readers;
  // The threads' scanners, made here: one made in a thread would stay in
  // that thread's heap.
  ScannerMemory scanners(most_readers);
  if (signals) {
    const auto first = std::find(readable.begin(), readable.end(), true);
    if (first != readable.end()) {
      look_at_beginning(paths[static_cast<size_t>(first - readable.begin())], scanners.of(0), *signals);
    }
    signals->begun.store(true);
    if (signals->met == 0) readers = std::clamp(signals->threads_beside, 1u, readers);
  }
  scanners.bring_in = !signals || signals->met != 0;
  // Unless asked for, parts that give each thread a few, so that none
  // waits long for the last.
  if (part_size == 0) {
    part_size = std::clamp<uint64_t>(total / (4 * readers), kLookAheadLeastPart, kLookAheadPart);
  }
  std::vector<Part> parts;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!readable[i]) continue;
    for (uint64_t start = 0;; start += part_size) {
      const bool last = sizes[i] - start <= part_size;
      parts.push_back(Part{i, start, last ? UINT64_MAX : start + part_size, {}});
      if (last) break;
    }
  }
  if (parts.empty()) return;
  // Threads where there are parts and processors to spare; this thread
  // takes parts too. A thread that cannot be made leaves its parts to the
  // others. Beside a conversion, once the look-ahead has stopped it (its
  // first character), the processors it had join.
  std::atomic<size_t> next{0};
  const size_t most_helpers = std::min<size_t>(most_readers, parts.size()) - 1;
  std::vector<std::exception_ptr> failures(most_helpers + 1);
  std::vector<std::thread> threads;
  bool no_more_threads = false;
  auto add_helpers = [&](size_t helpers) {
    while (threads.size() < helpers && !no_more_threads) {
      const size_t t = threads.size() + 1;
      Scanner& s = scanners.of(t);
      s.signals = signals;
      try {
        threads.emplace_back(scan_parts, std::cref(paths), std::ref(parts), std::ref(next), std::ref(s),
                             std::ref(failures[t]), std::function<void()>());
      } catch (const std::system_error&) {
        no_more_threads = true;
      }
    }
  };
  add_helpers(std::min<size_t>(readers, parts.size()) - 1);
  scanners.of(0).signals = signals;
  std::function<void()> between;
  if (readers < most_readers) {
    between = [&] {
      if (signals->met == 0) return;
      scanners.bring_in = true;
      add_helpers(most_helpers);
    };
  }
  scan_parts(paths, parts, next, scanners.of(0), failures[0], between);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  // In the files' order, each file's parts up to the end of its text.
  uint64_t lines = 0;
  bool ended = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (i == 0 || parts[i - 1].file != part.file) {
      lines = 0;
      ended = false;
    }
    if (ended) continue;
    add_found(set, part.result, paths[part.file], lines);
    lines += part.result.lines;
    ended = part.result.text_ended;
  }
}

void look_ahead(GlyphSet& set, const std::string& path) {
  if (!set.enabled) return;
  if (path != "-") {
    look_ahead(set, std::vector<std::string>{path});
    return;
  }
  TextInput in;
  if (!open_text_input(in, path.c_str())) return;
  ScannerMemory scanners(1);
  Scanner& s = scanners.of(0);
  PartResult result;
  scan_part(s, Source{nullptr, &in}, 0, UINT64_MAX, result);
  close_text_input(in);
  add_found(set, result, path, 0);
}

void warn_missing_glyphs(const GlyphSet& set) {
  if (set.missing == 0) return;
  char code[16];
  snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(set.first_missing));
  const int64_t line = set.first_missing_line;
  fprintf(stderr, "** WARNING : %" PRIu64 " character%s had no glyph in the fonts; the first, %s, ",
          set.missing, set.missing == 1 ? "" : "s", code);
  if (line > 0) {
    fprintf(stderr, "in '%s' line %" PRId64 ".\n", set.first_missing_file.c_str(), line);
  } else {
    fprintf(stderr, "in '%s'.\n", set.first_missing_file.c_str());
  }
  fflush(stderr);
}

}  // namespace varendil
