// SPDX-License-Identifier: MIT
#include "fonts/look_ahead.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "text/characters.h"
#include "text/text_input.h"
#include "text/utf8.h"

namespace varendil {

namespace {

// Large reads, as the conversion's.
constexpr size_t kBlock = 128 * 1024;
// The longest sequence a character takes.
constexpr size_t kLongestSequence = 4;
constexpr char kCtrlZ = 26;

// The first byte of 128 or more in [p, end), or `end`: 32 bytes at a time
// where they are all below 128.
const unsigned char* next_high(const unsigned char* p, const unsigned char* end) {
  constexpr uint64_t kHigh = 0x8080808080808080u;
  while (end - p >= 32) {
    uint64_t w[4];
    memcpy(w, p, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) & kHigh) break;
    p += 32;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

// The text is read raw (a CR LF changes no character) in blocks; a
// sequence cut at a block's end is carried to the front of the next.
void look_ahead(GlyphSet& set, const std::string& path) {
  if (!set.enabled) return;
  TextInput in;
  if (!open_text_input(in, path.c_str())) return;
  std::vector<unsigned char> buffer(kLongestSequence + kBlock);
  size_t kept = 0;
  uint64_t offset = 0;           // of buffer[0] in the file
  unsigned char before = 0;      // the byte before buffer[0], for a mark
  bool at_end = false;
  while (!at_end) {
    const size_t n = read_text_block(in, reinterpret_cast<char*>(buffer.data() + kept), kBlock);
    size_t end = kept + n;
    if (n == 0) at_end = true;
    if (const void* z = memchr(buffer.data() + kept, kCtrlZ, n)) {
      end = static_cast<size_t>(static_cast<const unsigned char*>(z) - buffer.data());
      at_end = true;
    }
    const unsigned char* const base = buffer.data();
    const unsigned char* p = base;
    const unsigned char* const stop = base + end;
    for (;;) {
      p = next_high(p, stop);
      if (p == stop) break;
      const Character ch = decode_character(p, stop, !at_end);
      if (ch.kind == CharacterKind::need_more) break;
      const unsigned char previous = p > base ? p[-1] : before;
      char32_t code = 0;
      if (ch.kind == CharacterKind::beyond ||
          (ch.kind == CharacterKind::mark && compose(previous, ch.byte) == 0)) {
        decode_utf8(p, static_cast<size_t>(stop - p), code);
        add_character(set, code, path, offset + static_cast<uint64_t>(p - base));
      }
      p += ch.length;
    }
    // What is left is a sequence cut at the block's end: it goes first.
    kept = static_cast<size_t>(stop - p);
    const size_t consumed = end - kept;
    if (consumed > 0) before = buffer[consumed - 1];
    memmove(buffer.data(), p, kept);
    offset += consumed;
  }
  close_text_input(in);
}

int64_t first_missing_line(const GlyphSet& set) {
  TextInput in;
  if (set.missing == 0 || !open_text_input(in, set.first_missing_file.c_str())) return 0;
  std::vector<char> buffer(kBlock);
  uint64_t left = set.first_missing_offset;
  int64_t line = 1;
  while (left > 0) {
    const size_t n = read_text_block(in, buffer.data(), left < kBlock ? left : kBlock);
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) line += buffer[i] == '\n';
    left -= n;
  }
  close_text_input(in);
  return left == 0 ? line : 0;
}

void warn_missing_glyphs(const GlyphSet& set) {
  if (set.missing == 0) return;
  char code[16];
  snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(set.first_missing));
  const int64_t line = first_missing_line(set);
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
