// SPDX-License-Identifier: MIT
#include "fonts/look_ahead.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "text/characters.h"
#include "text/utf8.h"
#include "text/text_input.h"

#if defined(__SSE2__) && !defined(VARENDIL_SCALAR)
#define VARENDIL_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace varendil {

namespace {

// Large reads, as the conversion's.
constexpr size_t kBlock = 128 * 1024;
// The part of a mapped file scanned before its pages are let go.
constexpr size_t kMappedPart = 1 << 20;
// The longest sequence a character takes.
constexpr size_t kLongestSequence = 4;
constexpr char kCtrlZ = 26;

// The first byte of 128 or more or Ctrl-Z in [p, end), or `end`. Where
// the processor has SSE2 (and the build does not ask for the portable scan
// only), 64 bytes at a time; else 32, in words (a word holds a Ctrl-Z when
// it xor Ctrl-Z's has a zero byte, which the subtraction's borrow shows).
const unsigned char* next_notable(const unsigned char* p, const unsigned char* end) {
#if defined(VARENDIL_SSE2_SCAN)
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  auto flags = [&](const unsigned char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, ctrl_z))));
  };
  while (end - p >= 64) {
    const unsigned low = flags(p) | flags(p + 16) << 16;
    if (low != 0) return p + __builtin_ctz(low);
    const unsigned high = flags(p + 32) | flags(p + 48) << 16;
    if (high != 0) return p + 32 + __builtin_ctz(high);
    p += 64;
  }
#else
  constexpr uint64_t kHigh = 0x8080808080808080u, kOnes = 0x0101010101010101u;
  constexpr uint64_t kCtrlZs = kOnes * static_cast<unsigned char>(kCtrlZ);
  while (end - p >= 32) {
    uint64_t w[4];
    memcpy(w, p, sizeof w);
    uint64_t flags = 0;
    for (uint64_t v : w) {
      const uint64_t z = v ^ kCtrlZs;
      flags |= v | ((z - kOnes) & ~z);
    }
    if (flags & kHigh) break;
    p += 32;
  }
#endif
  while (p < end && *p < 0x80 && *p != kCtrlZ) ++p;
  return p;
}

// Adds the characters of the text [text, end), which is all of the file
// at `path` from `offset` on when `at_end`; `before` is the byte before
// `text`. Returns where it stopped: at a sequence cut at `end`, at `end`,
// or at a Ctrl-Z, which ends the text. A character the set already
// holds, with its glyph, is passed over right here: most are.
const unsigned char* scan_text(GlyphSet& set, const std::string& path, const unsigned char* text,
                               const unsigned char* end, uint64_t offset, unsigned char before,
                               bool at_end) {
  const unsigned char* p = text;
  for (;;) {
    p = next_notable(p, end);
    if (p == end || *p == kCtrlZ) return p;
    // Where characters beyond ASCII come thick, those that need nothing
    // (bytes of no sequence, which are Windows-1252 characters, and the
    // two-byte characters the set has settled) are passed over here.
    const uint8_t* settled = set.settled.data();
    while (end - p >= 2 && p[0] >= 0x80) {
      const unsigned char c = p[0];
      if (c < 0xC2 || c > 0xF4 || (p[1] & 0xC0) != 0x80) {
        ++p;
      } else if (c <= 0xDF && settled[(c & 0x1Fu) << 6 | (p[1] & 0x3Fu)]) {
        p += 2;
      } else {
        break;
      }
    }
    if (p == end || *p < 0x80) continue;
    // A byte that leads no sequence is a Windows-1252 character: Courier's.
    if (p[0] < 0xC2 || p[0] > 0xF4 || end - p < 2 || (p[1] & 0xC0) != 0x80) {
      if (end - p >= 2 || at_end) {
        ++p;
        continue;
      }
    }
    const Character ch = decode_character(p, end, !at_end);
    if (ch.kind == CharacterKind::need_more) return p;
    const bool wanted = ch.kind == CharacterKind::beyond ||
                        (ch.kind == CharacterKind::mark &&
                         compose(p > text ? p[-1] : before, ch.byte) == 0);
    if (wanted) {
      const char32_t code = code_point_of(p, ch.length);
      const uint16_t n = glyph_number(set, code);
      if (n == kNotMet || (n != kPrintsNothing && set.glyphs[n - 1u].boxed)) {
        add_character(set, code, path, offset + static_cast<uint64_t>(p - text));
      }
    }
    p += ch.length;
  }
}

}  // namespace

// A regular file is mapped and scanned where it lies, which spares the
// copy of a read (as costly as the scan); anything else is read raw (a CR
// LF changes no character) in blocks, and a sequence cut at a block's end
// is carried to the front of the next.
void look_ahead(GlyphSet& set, const std::string& path) {
  if (!set.enabled) return;
  const bool none_missing = set.missing == 0;
  MappedFile file;
  int error = 0;
  if (path != "-" && map_file(path, file, error)) {
    // In parts of kMappedPart, each let go once read, so that the resident
    // size stays small whatever the file's.
    const unsigned char* p = file.data;
    const unsigned char* const end = file.data + file.size;
    unsigned char before = 0;  // the byte before p (its page may be gone)
    while (p < end) {
      const size_t part = std::min<size_t>(kMappedPart, static_cast<size_t>(end - p));
      const bool last = p + part == end;
      bring_in_mapped_pages(file, static_cast<size_t>(p - file.data),
                            static_cast<size_t>(p - file.data) + part);
      const unsigned char* stop =
          scan_text(set, path, p, p + part, static_cast<uint64_t>(p - file.data), before, last);
      if (stop == p || (stop < p + part && *stop == kCtrlZ)) break;
      before = stop[-1];
      forget_mapped_pages(file, static_cast<size_t>(p - file.data), static_cast<size_t>(stop - file.data));
      p = stop;
    }
    unmap_file(file);
    if (none_missing && set.missing > 0 && map_file(path, file, error)) {
      // The first missing character's line: the LFs before it, counted once,
      // in parts let go once counted, as above.
      const unsigned char* const at = file.data + set.first_missing_offset;
      int64_t line = 1;
      for (const unsigned char* q = file.data; q < at;) {
        const unsigned char* const part_end = q + std::min<size_t>(kMappedPart, static_cast<size_t>(at - q));
        for (const unsigned char* lf = q;
             (lf = static_cast<const unsigned char*>(memchr(lf, '\n', static_cast<size_t>(part_end - lf))));
             ++lf) {
          ++line;
        }
        forget_mapped_pages(file, static_cast<size_t>(q - file.data), static_cast<size_t>(part_end - file.data));
        q = part_end;
      }
      set.first_missing_line = line;
      unmap_file(file);
    }
    return;
  }
  TextInput in;
  if (!open_text_input(in, path.c_str())) return;
  std::vector<unsigned char> buffer(kLongestSequence + kBlock);
  size_t kept = 0;
  uint64_t offset = 0;       // of buffer[0] in the file
  unsigned char before = 0;  // the byte before buffer[0], for a mark
  int64_t lines = 1;         // the line buffer[0] is on, while none is missing
  bool at_end = false;
  while (!at_end) {
    const size_t n = read_text_block(in, reinterpret_cast<char*>(buffer.data() + kept), kBlock);
    const size_t end = kept + n;
    if (n == 0) at_end = true;
    const unsigned char* const stop = buffer.data() + end;
    const bool none_before = set.missing == 0;
    const unsigned char* p = scan_text(set, path, buffer.data(), stop, offset, before, at_end);
    const size_t consumed = static_cast<size_t>(p - buffer.data());
    if (none_before) {
      const size_t counted = set.missing > 0 ? set.first_missing_offset - offset : consumed;
      lines += std::count(buffer.data(), buffer.data() + counted, '\n');
      if (set.missing > 0) set.first_missing_line = lines;
    }
    if (p < stop && *p == kCtrlZ) break;
    // What is left is a sequence cut at the block's end: it goes first.
    kept = end - consumed;
    if (consumed > 0) before = buffer[consumed - 1];
    memmove(buffer.data(), p, kept);
    offset += consumed;
  }
  close_text_input(in);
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
