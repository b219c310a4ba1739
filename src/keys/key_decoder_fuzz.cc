// SPDX-License-Identifier: MIT
// Fuzzes the key translation with arbitrary terminal bytes: it must never
// read on after the terminal has failed, must come to the end, and must give
// only key codes the editor knows; a character beyond ASCII must be one that
// UTF-8 can carry, written in the bytes just read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keys/key_decoder.h"
#include "text/utf8.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "key decoder fuzz: %s\n", what);
  abort();
}

// The bytes, where 0xff followed by 0xfe stands for a pause and 0xff 0xfd for
// a continue after a stop; then failure.
struct Source {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  size_t reads_after_end = 0;
  std::string given;  // every byte returned
};

int next_byte(void* context, int wait_ms) {
  auto& s = *static_cast<Source*>(context);
  if (s.at >= s.size) {
    if (++s.reads_after_end > 1) fail("a read after the terminal failed");
    return varendil::kByteSourceFailed;
  }
  if (s.data[s.at] == 0xff && s.at + 1 < s.size && s.data[s.at + 1] == 0xfe) {
    s.at += 2;
    if (wait_ms >= 0) return varendil::kNoByte;
    return next_byte(context, wait_ms);
  }
  if (s.data[s.at] == 0xff && s.at + 1 < s.size && s.data[s.at + 1] == 0xfd) {
    s.at += 2;
    // Only a wait for ever is broken off; a short one goes on.
    if (wait_ms < 0) return varendil::kByteSourceResumed;
    return next_byte(context, wait_ms);
  }
  s.given += static_cast<char>(s.data[s.at]);
  return s.data[s.at++];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varendil;
  Source source;
  source.data = data;
  source.size = size;
  KeyDecoder decoder;
  ByteSource bytes{next_byte, &source};
  // Every key takes at least one byte, so the keys run out with the bytes.
  for (size_t keys = 0;; ++keys) {
    if (keys > 2 * size + 2) fail("more keys than bytes");
    int key = decode_key(decoder, bytes);
    if (key == kKeyReadFailed) break;
    size_t end = source.given.size();
    if (key == kExtendedKeyPrefix) {
      int scan = decode_key(decoder, bytes);
      if (scan < kScanF1 || scan > kScanDelete) fail("a prefix without a scan code");
    } else if (key >= kCharacterKeyBase) {
      int c = key - kCharacterKeyBase;
      if (c < 0x80 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) fail("no character of UTF-8");
      std::string form;
      append_utf8(form, static_cast<char32_t>(c));
      const size_t n = form.size();
      if (end < n || memcmp(source.given.data() + end - n, form.data(), n) != 0) fail("a character other than the bytes read");
    } else if (key != kKeyRedraw && (key < 1 || key >= 128) && key != kUnnamedKey) {
      fail("a key code out of range");
    }
  }
  return 0;
}
