/*
 * Feeds scripted terminal bytes to decode_key and compares the key codes that come out. A script
 * reaches the decoder through next_scripted, wrapped in a ByteSource, and keys_of gathers codes
 * until kKeyReadFailed. Whole lists are compared, so a byte that leaks out of a sequence, or one
 * swallowed with it, shows as a wrong list. A named key takes two calls, the prefix and then its
 * scan code, so one decoder has to serve the whole script.
 */
#include "platform/key_decoder.h"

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
  // The first such read is how the decoder learns of the failure; a count of 2 means that it read
  // on afterwards.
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
    // The timed read that meets the pause uses it up: in "\x1b|[C" the read after the escape gets
    // kNoByte, and the next one gets '['.
    ++s.at;
    return kNoByte;
  }
  // Without the cast, bytes from 0x80 up would come out negative where char is signed.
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
  // The length is given because the zero byte would otherwise end the string.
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
    // The message leaves out the leading escape, which a terminal would act on.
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
  // However many digits come, the sequence runs to its final '~', and none of them leaks out as a
  // key.
  EXPECT_EQ(keys_of("\x1b[" + std::string(100, '1') + "~x"), (std::vector<int>{U, 'x'}));
}

TEST(KeyDecoder, CharactersOfSeveralBytesAreOneKey) {
  EXPECT_EQ(keys_of("\xc3\xa9x"), (std::vector<int>{U, 'x'}));          // é
  EXPECT_EQ(keys_of("\xe2\x82\xac" "a"), (std::vector<int>{U, 'a'}));  // €
  EXPECT_EQ(keys_of("\xf0\x9f\x98\x80"), (std::vector<int>{U}));
  EXPECT_EQ(keys_of("\xe0|a"), (std::vector<int>{U, 'a'}));  // never the prefix 224
  // 'z' cannot continue the character, so it ends it and still counts as a key of its own.
  EXPECT_EQ(keys_of("\xc3z"), (std::vector<int>{U, 'z'}));
  EXPECT_EQ(keys_of("\xa9\xff"), (std::vector<int>{U, U}));
}

TEST(KeyDecoder, NeverReadsPastAFailedSource) {
  for (const char* bytes : {"\x1b[", "\x1b[1", "\x1bO", "\xe2\x82", "\x1b[[", "", ";\xff\x1b"}) {
    Script script{bytes};
    KeyDecoder decoder;
    ByteSource source{next_scripted, &script};
    while (decode_key(decoder, source) != kKeyReadFailed) {
    }
    // The failure has to be remembered between calls: after a final escape, the failed read yields
    // 27, and the next call returns kKeyReadFailed without reading again.
    EXPECT_EQ(script.read_past_end, 1u) << bytes;
  }
}

}  // namespace
}  // namespace varendil
