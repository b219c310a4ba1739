// SPDX-License-Identifier: MIT
#include "keys/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varendil {
namespace {

// Bytes as a terminal would send them; a '|' stands for a pause longer than
// any wait, the end for a terminal that closed.
struct Script {
  std::string bytes;
  size_t at = 0;
  size_t read_past_end = 0;
};

int next_scripted(void* context, int wait_ms) {
  auto& s = *static_cast<Script*>(context);
  if (s.at >= s.bytes.size()) {
    ++s.read_past_end;
    return kByteSourceFailed;
  }
  if (s.bytes[s.at] == '|') {
    if (wait_ms < 0) {
      ++s.at;  // a pause only matters to a read that does not wait for ever
      return next_scripted(context, wait_ms);
    }
    ++s.at;
    return kNoByte;
  }
  return static_cast<unsigned char>(s.bytes[s.at++]);
}

// Every key code that `bytes` gives, up to the first failed read.
std::vector<int> keys_of(const std::string& bytes, int erase = 127) {
  Script script{bytes};
  KeyDecoder decoder;
  decoder.erase = erase;
  ByteSource source{next_scripted, &script};
  std::vector<int> keys;
  for (int key; (key = decode_key(decoder, source)) != kKeyReadFailed;) keys.push_back(key);
  return keys;
}

constexpr int P = kExtendedKeyPrefix;
constexpr int U = kUnnamedKey;

TEST(KeyDecoder, PlainKeys) {
  EXPECT_EQ(keys_of("ab \r\n"), (std::vector<int>{'a', 'b', ' ', 13, 13}));
  EXPECT_EQ(keys_of("\x7f\x08"), (std::vector<int>{8, 8}));
  // With another erase character, 127 is just a code.
  EXPECT_EQ(keys_of("\x7f\x15", 0x15), (std::vector<int>{127, 8}));
  EXPECT_EQ(keys_of(std::string("\t\0", 2)), (std::vector<int>{9, U}));
}

TEST(KeyDecoder, NamedKeysInEveryForm) {
  struct Form {
    const char* bytes;
    int scan;
  } forms[] = {
      {"\x1b[A", kScanUp},       {"\x1bOA", kScanUp},         {"\x1b[B", kScanDown},
      {"\x1b[C", kScanRight},    {"\x1bOC", kScanRight},      {"\x1b[D", kScanLeft},
      {"\x1bOD", kScanLeft},     {"\x1b[H", kScanHome},       {"\x1bOH", kScanHome},
      {"\x1b[1~", kScanHome},    {"\x1b[7~", kScanHome},      {"\x1b[F", kScanEnd},
      {"\x1bOF", kScanEnd},      {"\x1b[4~", kScanEnd},       {"\x1b[8~", kScanEnd},
      {"\x1b[3~", kScanDelete},  {"\x1b[2~", kScanInsert},    {"\x1b[5~", kScanPageUp},
      {"\x1b[6~", kScanPageDown}, {"\x1bOP", kScanF1},        {"\x1b[11~", kScanF1},
      {"\x1b[[A", kScanF1},      {"\x1b[15~", kScanF5},       {"\x1b[[E", kScanF5},
      {"\x1b[17~", kScanF1 + 5}, {"\x1b[21~", kScanF10},      {"\x1b[1;1C", kScanRight},
  };
  for (const Form& f : forms) {
    EXPECT_EQ(keys_of(f.bytes), (std::vector<int>{P, f.scan})) << f.bytes + 1;
  }
}

TEST(KeyDecoder, LoneEscapeAgainstASequence) {
  EXPECT_EQ(keys_of("\x1b|[C"), (std::vector<int>{27, '[', 'C'}));
  EXPECT_EQ(keys_of("\x1b"), (std::vector<int>{27}));
  EXPECT_EQ(keys_of("\x1b\x1b[C"), (std::vector<int>{27, P, kScanRight}));
}

TEST(KeyDecoder, UnknownSequencesAreReadWholeAndNameNoKey) {
  EXPECT_EQ(keys_of("\x1b[1;5Cx"), (std::vector<int>{U, 'x'}));   // Ctrl+Right
  EXPECT_EQ(keys_of("\x1b[99~x"), (std::vector<int>{U, 'x'}));
  EXPECT_EQ(keys_of("\x1b[?1;2cx"), (std::vector<int>{U, 'x'}));  // a terminal's report
  EXPECT_EQ(keys_of("\x1bxy"), (std::vector<int>{U, 'y'}));       // Alt+x
  EXPECT_EQ(keys_of("\x1b[12|x"), (std::vector<int>{U, 'x'}));    // broken off
  EXPECT_EQ(keys_of("\x1b[" + std::string(100, '1') + "~x"), (std::vector<int>{U, 'x'}));
}

// A well-formed UTF-8 character is one key, by its code point; a broken
// one names no key, and the byte that breaks it starts the next key.
TEST(KeyDecoder, CharactersOfSeveralBytesAreOneKey) {
  constexpr int C = kCharacterKeyBase;
  const struct {
    const char* bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\xc3\xa9x", {C + 0xe9, 'x'}},                 // é
      {"\xc2\xa0", {C + 0xa0}},                       // the smallest of two bytes
      {"\xe2\x82\xac" "a", {C + 0x20ac, 'a'}},        // €
      {"\xf0\x9f\x98\x80", {C + 0x1f600}},
      {"\xf4\x8f\xbf\xbf", {C + 0x10ffff}},
      {"\xe0|a", {U, 'a'}},                           // never the prefix 224
      {"\xe0\xa0\x80", {C + 0x800}},
      {"\xc3z", {U, 'z'}},                            // cut short by a key
      {"\xe2\x82\x1b[C", {U, P, kScanRight}},
      {"\xa9\xff\xc0\xaf", {U, U, U, U}},             // stray and overlong bytes
      {"\xe0\x9f\xbf", {U}},                           // overlong
      {"\xed\xa0\x80", {U}},                           // a surrogate
      {"\xf4\x90\x80\x80", {U}},                       // beyond U+10FFFF
      {"\xf0\x8f\xbf\xbf", {U}},                       // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.bytes;
}

// A wait for a key that was broken off by a continue after a stop asks for
// a redraw; the keys go on after it.
TEST(KeyDecoder, ResumedAfterAStop) {
  const int bytes[] = {'a', kByteSourceResumed, 'b'};
  struct Source {
    const int* bytes;
    size_t count, at = 0;
  } source{bytes, 3};
  ByteSource from{[](void* context, int) {
                    auto& s = *static_cast<Source*>(context);
                    return s.at < s.count ? s.bytes[s.at++] : kByteSourceFailed;
                  },
                  &source};
  KeyDecoder decoder;
  std::vector<int> keys;
  for (int key; (key = decode_key(decoder, from)) != kKeyReadFailed;) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<int>{'a', kKeyRedraw, 'b'}));
}

TEST(KeyDecoder, NeverReadsPastAFailedSource) {
  for (const char* bytes : {"\x1b[", "\x1b[1", "\x1bO", "\xe2\x82", "\x1b[[", "", ";\xff\x1b"}) {
    Script script{bytes};
    KeyDecoder decoder;
    ByteSource source{next_scripted, &script};
    while (decode_key(decoder, source) != kKeyReadFailed) {
    }
    EXPECT_EQ(script.read_past_end, 1u) << bytes;
  }
}

}  // namespace
}  // namespace varendil
