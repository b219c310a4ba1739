// SPDX-License-Identifier: MIT
#include "fonts/look_ahead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "text/characters.h"

namespace varendil {
namespace {

// The seed font of the font fuzzer: A, é, the combining tilde, α, Ж, → and
// ─ (box drawing), nothing else.
const std::string kSeedFont = std::string(VARENDIL_SOURCE_DIR) + "/fuzz/seeds/font_file/noto-mono.ttf";

// What the look-ahead leaves in a set, as one text to compare.
std::string summary(const GlyphSet& set) {
  std::string s;
  for (const JobGlyph& g : set.glyphs) s += std::to_string(g.code) + (g.boxed ? "b " : " ");
  s += "| missing " + std::to_string(set.missing) + " first " + std::to_string(set.first_missing) +
       " in " + set.first_missing_file + " at " + std::to_string(set.first_missing_offset) +
       " line " + std::to_string(set.first_missing_line);
  return s;
}

std::string look(const std::vector<std::string>& paths, uint64_t part_size) {
  GlyphSet set;
  use_font_list(set, kSeedFont);
  look_ahead(set, paths, part_size);
  return summary(set);
}

// One stretch of text: characters the font has (α, Ж, →, a lone tilde,
// ─), one that composes (n + tilde: Courier's ñ), two it lacks (日, β),
// and bytes of no sequence (Latin-1, Windows-1252, a lone continuation,
// a three-byte sequence cut short), which are Courier's; Latin-1 in UTF-8
// (é, a no-break space) and a three-byte quote, which are Courier's too,
// and the control U+0085, which is not.
const std::string kStretch =
    "abc \xCE\xB1 \xE2\x80\x9Cplain\n"
    "x \xD0\x96 \xE2\x86\x92\n"
    "n\xCC\x83 and \xCC\x83 \xE2\x94\x80\n"
    "\xE6\x97\xA5 and \xCE\xB2\n"
    "\xE9\xE9 \x80 \xBF \xE2\x82x caf\xC3\xA9\xC2\xA0\xC2\x85\n";

// Parts of any size, down to one byte (a part's edge inside every
// sequence), find what one part over the whole file finds.
TEST(LookAhead, PartsFindWhatOneReadFinds) {
  testing::TempDir dir;
  std::string text;
  for (int i = 0; i < 40; ++i) text += kStretch + std::string(static_cast<size_t>(i), 'y') + "\n";
  text += "last \xF0\x9F\x98\x80\n";  // an emoji, four bytes
  testing::write_file(dir / "a.txt", text);
  const std::vector<std::string> paths = {dir / "a.txt"};
  const std::string whole = look(paths, UINT64_MAX);
  // α, Ж, →, the tilde, ─, then 日, β, U+0085 and the emoji as boxes; 日
  // first on line 4.
  const std::string first = std::to_string(text.find("\xE6\x97\xA5"));
  EXPECT_EQ(whole, "945 1046 8594 771 9472 26085b 946b 133b 128512b | missing 121 first 26085 in " +
                       paths[0] + " at " + first + " line 4");
  for (uint64_t part : {1, 2, 3, 4, 5, 7, 13, 64, 65, 127, 1000}) {
    EXPECT_EQ(look(paths, part), whole) << "parts of " << part << " bytes";
  }
  EXPECT_EQ(look(paths, 0), whole);
}

// More characters than a scanner has room for in its pages, in more
// blocks of 256 than its pool holds (every 7th ideograph from U+4E00 on,
// none of them in the font, a quote that Courier has after each): the
// parts find what one read finds, whichever scanners take them.
TEST(LookAhead, PartsFindWhatOneReadFindsBeyondAScannersRoom) {
  testing::TempDir dir;
  std::string text;
  size_t characters = 0;
  for (uint32_t code = 0x4E00; code < 0x9F00; code += 7, ++characters) {
    text += std::string{static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
                        static_cast<char>(0x80 | (code & 0x3F))} +
            "\xE2\x80\x9C" + (characters % 16 == 15 ? "\n" : "");
  }
  testing::write_file(dir / "a.txt", text);
  const std::vector<std::string> paths = {dir / "a.txt"};
  const std::string whole = look(paths, UINT64_MAX);
  EXPECT_EQ(whole.substr(whole.find('|')), "| missing " + std::to_string(characters) +
                                               " first 19968 in " + paths[0] + " at 0 line 1");
  const std::string glyphs = whole.substr(0, whole.find('|'));
  EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), 'b'), static_cast<ptrdiff_t>(characters));
  for (uint64_t part : {1, 3, 64, 4096}) EXPECT_EQ(look(paths, part), whole) << "parts of " << part << " bytes";
  EXPECT_EQ(look(paths, 0), whole);
}

// The text ends at a Ctrl-Z, also when a later part is read first; the
// next file starts afresh, its lines counted from 1.
TEST(LookAhead, CtrlZEndsTheFileAndTheNextFileCountsItsOwnLines) {
  testing::TempDir dir;
  std::string before;
  for (int i = 0; i < 30; ++i) before += "line \xCE\xB1\n";
  testing::write_file(dir / "a.txt", before + "\x1A" + kStretch);
  testing::write_file(dir / "b.txt", "one\ntwo\n" + kStretch);
  const std::vector<std::string> paths = {dir / "a.txt", dir / "b.txt"};
  const std::string whole = look(paths, UINT64_MAX);
  const std::string first = std::to_string(std::string("one\ntwo\n" + kStretch).find("\xE6\x97\xA5"));
  EXPECT_EQ(whole, "945 1046 8594 771 9472 26085b 946b 133b | missing 3 first 26085 in " + paths[1] +
                       " at " + first + " line 6");
  for (uint64_t part : {1, 3, 16, 100}) EXPECT_EQ(look(paths, part), whole) << part;
}

// The scan passes the characters U+00A0 to U+00FF by without decoding
// them: none may be one that it looks for (beyond Courier, or a mark).
TEST(LookAhead, TheLatin1CharactersItPassesByAreCouriers) {
  for (uint32_t code = 0xA0; code <= 0xFF; ++code) {
    const CharacterKind kind = kTwoByteCharacters[code - 0x80].kind;
    EXPECT_TRUE(kind != CharacterKind::beyond && kind != CharacterKind::mark) << code;
  }
}

// A file that cannot be read adds nothing; the others are read.
TEST(LookAhead, AFileThatCannotBeReadAddsNothing) {
  testing::TempDir dir;
  testing::write_file(dir / "b.txt", "\xCE\xB1\n");
  testing::make_directory(dir / "folder");
  EXPECT_EQ(look({dir / "missing.txt", dir / "folder", dir / "b.txt"}, 0),
            "945 | missing 0 first 0 in  at 0 line 0");
}

}  // namespace
}  // namespace varendil
