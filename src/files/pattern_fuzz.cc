// SPDX-License-Identifier: MIT
// Fuzzes the pattern split under both path rules: the parts always come
// from the pattern's own characters, in order, and hold what each rule
// says they hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/pattern.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "pattern fuzz: %s\n", what);
  abort();
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varendil;
  const std::string pattern(reinterpret_cast<const char*>(data), size);

  // "/" alone separates; there is no drive.
  PatternParts posix = split_pattern(pattern, PathRules::posix);
  size_t slash = pattern.rfind('/');
  std::string expected = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  if (!posix.drive.empty()) fail("a drive under POSIX rules");
  if (posix.directory != expected) fail("the POSIX prefix is not the text through the last /");

  // A drive of at most two characters ending the text before the last
  // colon, then a prefix from after that colon through a separator.
  PatternParts dos = split_pattern(pattern, PathRules::drive_letter);
  if (dos.drive.size() > 2) fail("a drive of more than two characters");
  size_t colon = pattern.rfind(':');
  if (colon == std::string::npos) {
    if (!dos.drive.empty()) fail("a drive without a colon");
  } else {
    if (dos.drive.empty()) fail("a colon without a drive");
    if (dos.drive.back() != ':' && dos.drive.size() != 2) fail("a drive that is not its run's start");
    if (pattern.find(dos.drive) == std::string::npos) fail("a drive not taken from the pattern");
  }
  size_t start = colon == std::string::npos ? 0 : colon + 1;
  if (pattern.compare(start, dos.directory.size(), dos.directory) != 0) {
    fail("a prefix that is not the start of the directory part");
  }
  if (!dos.directory.empty() && !is_separator(dos.directory.back())) {
    fail("a prefix that does not end in a separator");
  }
  for (size_t i = start + dos.directory.size(); i < pattern.size(); ++i) {
    if (is_separator(pattern[i])) fail("a separator left after the prefix");
  }
  return 0;
}
