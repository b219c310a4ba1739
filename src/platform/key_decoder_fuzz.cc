// Fuzzes the key translation with arbitrary terminal bytes: it must never
// read on after the terminal has failed, and must come to the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/key_decoder.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "key decoder fuzz: %s\n", what);
  abort();
}

// The bytes, where 0xff followed by 0xfe stands for a pause; then failure.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  size_t reads_after_end = 0;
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
  return s.data[s.at++];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varendil;
  Source source{data, size};
  KeyDecoder decoder;
  ByteSource bytes{next_byte, &source};
  // Every key takes at least one byte, so the keys run out with the bytes.
  for (size_t keys = 0;; ++keys) {
    if (keys > 2 * size + 2) fail("more keys than bytes");
    int key = decode_key(decoder, bytes);
    if (key == kKeyReadFailed) break;
    if (key == kExtendedKeyPrefix) {
      int scan = decode_key(decoder, bytes);
      if (scan < kScanF1 || scan > kScanDelete) fail("a prefix without a scan code");
    } else if (key < 1 || key > kUnnamedKey) {
      fail("a key code out of range");
    }
  }
  return 0;
}
