// SPDX-License-Identifier: MIT
#include "pages/paginator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "testing/paginator_model.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::convert_to_tokens;

std::string bytes(const char* text, size_t length) { return std::string(text, length); }

struct Case {
  const char* what;
  std::string input;
  int columns;
  char orientation;
  std::string tokens;  // as testing::tokenize writes them
};

// At 5 columns in portrait a page holds 3 lines; at 3 in landscape, 1; at 1
// in portrait none, so a page ends after every line.
// A page's comment and set-up come with its first line, so that no set-up
// is ever left open behind the last page.
const Case kCases[] = {
    {"empty file", "", 5, 'P', "H T0"},
    {"Ctrl-Z first", "\x1a" "abc\n", 5, 'P', "H T0"},
    {"no final line end", "abc", 5, 'P', "H S1 (abc) E T1"},
    {"one line", "abc\n", 5, 'P', "H S1 (abc) E T1"},
    {"CR LF reads as LF", "abc\r\nde\r\n", 5, 'P', "H S1 (abc) (de) E T1"},
    {"lone CR escaped", "a\rb\nc\r", 5, 'P', "H S1 (a\\015b) (c\\015) E T1"},
    {"empty lines count", "\n\n\n\n", 5, 'P', "H S1 () () () E S2 () E T2"},
    {"cut at the width", "abcdefg\n", 5, 'P', "H S1 (abcde) E T1"},
    {"cut counts escapes as one column", "f(x)=y\n", 5, 'P', "H S1 (f\\050x\\051=) E T1"},
    {"backslash doubled", "a\\b\n", 5, 'P', "H S1 (a\\\\b) E T1"},
    {"percent unchanged", "9%\n", 5, 'P', "H S1 (9%) E T1"},
    {"tab to the next stop", "abc\txyz\n", 10, 'P', "H S1 (abc     xy) E T1"},
    {"tab across the width keeps its spaces", "abcdefghi\tz\n", 10, 'P',
     "H S1 (abcdefghi       ) E T1"},
    {"tab first at width 5", "\tx\n", 5, 'P', "H S1 (        ) E T1"},
    {"exactly the width: no empty line", "abcde\nf\n", 5, 'P', "H S1 (abcde) (f) E T1"},
    {"exactly the width at the end", "abcde\n", 5, 'P', "H S1 (abcde) E T1"},
    {"full page leaves no set-up open", "a\nb\nc\n", 5, 'P', "H S1 (a) (b) (c) E T1"},
    {"fourth line opens a page", "a\nb\nc\nd\n", 5, 'P', "H S1 (a) (b) (c) E S2 (d) E T2"},
    {"form feed first: its line starts the next page", "\fabc\ndef\n", 5, 'P',
     "H S1 () E S2 (abc) (def) E T2"},
    {"text before a form feed", "abc\fdef\n", 5, 'P', "H S1 (abc) E S2 (def) E T2"},
    {"form feed at the end leaves no set-up open", "abc\n\f", 5, 'P', "H S1 (abc) () E T1"},
    {"form feed after a full page", "a\nb\nc\n\f\n", 5, 'P', "H S1 (a) (b) (c) E S2 () E T2"},
    {"every form feed acts", "\f\f\nx\n", 5, 'P', "H S1 () E S2 () E S3 (x) E T3"},
    {"form feed in the cut part", "abcde\fx\ny\n", 5, 'P', "H S1 (abcde) (y) E T1"},
    {"form feed line is not counted", "a\n\fb\nc\nd\ne\n", 5, 'P',
     "H S1 (a) () E S2 (b) (c) (d) E S3 (e) E T3"},
    {"zero byte ends the line", bytes("ab\0cd\nef\n", 9), 5, 'P', "H S1 (ab) (ef) E T1"},
    {"zero byte first prints nothing", bytes("\0abc\nd\n", 7), 5, 'P', "H S1 (d) E T1"},
    {"zero byte alone opens no page", bytes("a\nb\nc\n\0x", 9), 5, 'P', "H S1 (a) (b) (c) E T1"},
    {"Ctrl-Z in the middle", "ab\n\x1a" "cd\n", 5, 'P', "H S1 (ab) E T1"},
    {"controls escaped, high bytes copied", "\x1b\x7f\xe9\x01\n", 5, 'P',
     "H S1 (\\033\\177\xe9\\001) E T1"},
    {"every escaped control one column", "\x04\x03\x14\x1b\x0b\x0dZ\n", 5, 'P',
     "H S1 (\\004\\003\\024\\033\\013) E T1"},
    {"structure comments stay inside the text", "abc\r%%Page: 9 9\x04\x1b\n", 80, 'P',
     "H S1 (abc\\015%%Page: 9 9\\004\\033) E T1"},
    {"one line a page", "a\nb\n", 3, 'L', "H S1 (a) E S2 (b) E T2"},
    {"no line fits: a page a line", "a\nbc\n\tz\n", 1, 'P', "H S1 (a) E S2 (b) E S3 (        ) E T3"},
    {"no line fits, form feed", "a\n\f\nb\n", 1, 'P', "H S1 (a) E S2 () E S3 (b) E T3"},
};

TEST(Paginator, Cases) {
  ASSERT_EQ(compute_layout(5, 'P').lines_per_page, 3);
  ASSERT_EQ(compute_layout(3, 'L').lines_per_page, 1);
  ASSERT_EQ(compute_layout(1, 'P').lines_per_page, 0);
  for (const Case& c : kCases) {
    EXPECT_EQ(convert_to_tokens(c.input, c.columns, c.orientation), c.tokens) << c.what;
  }
}

// Characters beyond ASCII: each decoding rule and its edge, at 5 columns.
// In the tokens the bytes are those of the re-encoded Courier.
const Case kCharacterCases[] = {
    {"UTF-8 e acute", "caf\xc3\xa9\n", 5, 'P', "H S1 (caf\xe9) E T1"},
    {"a character is one column", "\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xa0\xc3\xa7\n", 5, 'P',
     "H S1 (\xe9\xe8\xea\xeb\xe0) E T1"},
    {"Windows-1252 from UTF-8", "\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d\n", 5, 'P',
     "H S1 (\x80 \x93x\x94) E T1"},
    {"OE, S caron, Y diaeresis", "\xc5\x92\xc5\xa0\xc5\xb8\n", 5, 'P', "H S1 (\x8c\x8a\x9f) E T1"},
    {"C1 control and others as ?", "\xc2\x85\xce\xb1\xe4\xb8\xad\xf0\x9f\x98\x80\n", 5, 'P',
     "H S1 (?\?\?\?) E T1"},
    {"Latin-1 file", "caf\xe9\n", 5, 'P', "H S1 (caf\xe9) E T1"},
    {"Windows-1252 file", "\x93ok\x94\x80\n", 5, 'P', "H S1 (\x93ok\x94\x80) E T1"},
    {"unassigned codes as ?", "\x81\x8d\x8f\x90\x9d\n", 5, 'P', "H S1 (?\?\?\?\?) E T1"},
    {"byte-order mark dropped", "\xef\xbb\xbf" "abcde\n", 5, 'P', "H S1 (abcde) E T1"},
    {"byte-order mark alone is no text", "\xef\xbb\xbf", 5, 'P', "H T0"},
    {"byte-order mark on its line", "\xef\xbb\xbf\n", 5, 'P', "H S1 () E T1"},
    {"box drawing", "\xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 a\n\xe2\x94\x82\n", 5, 'P',
     "H S1 (+-- a) (|) E T1"},
    {"mark composes", "cafe\xcc\x81\n", 5, 'P', "H S1 (caf\xe9) E T1"},
    {"mark composes into Windows-1252", "S\xcc\x8cY\xcc\x88\n", 5, 'P', "H S1 (\x8a\x9f) E T1"},
    {"mark at the start of a line", "\xcc\x81" "abc\n", 5, 'P', "H S1 (abc) E T1"},
    {"mark after a form feed", "a\f\xcc\x81" "b\n", 5, 'P', "H S1 (a) E S2 (b) E T2"},
    {"mark that composes with nothing", "x\xcc\x81y\n", 5, 'P', "H S1 (xy) E T1"},
    {"mark after an escape", "(\xcc\x81\n", 5, 'P', "H S1 (\\050) E T1"},
    {"mark after a tab", "\t\xcc\x81x\n", 10, 'P', "H S1 (        x) E T1"},
    {"mark after a composed letter", "e\xcc\x81\xcc\x81\n", 5, 'P', "H S1 (\xe9) E T1"},
    {"mark that composes with nothing is no base", "a\xcc\xa3\xcc\x88\n", 5, 'P', "H S1 (\xe4) E T1"},
    {"mark after the cut composes", "abcde\xcc\x81z\n", 5, 'P', "H S1 (abcd\xe9) E T1"},
    {"cut after the marks", "abcde\xcc\x81\xcc\x81z\n", 5, 'P', "H S1 (abcd\xe9) E T1"},
    {"character after the cut is dropped", "abcde\xc3\xa9\n", 5, 'P', "H S1 (abcde) E T1"},
    {"lone mark lead after the cut", "abcde\xcc" "x\nf\n", 5, 'P', "H S1 (abcde) (f) E T1"},
    {"overlong: two characters", "\xc0\xaf\n", 5, 'P', "H S1 (\xc0\xaf) E T1"},
    {"surrogate: three characters", "\xed\xa0\x80\n", 2, 'P', "H S1 (\xed\xa0) E T1"},
    {"lone continuation bytes", "\x80\xbf\n", 5, 'P', "H S1 (\x80\xbf) E T1"},
    {"sequence cut by the end of the file", "ab\xe2\x82", 5, 'P', "H S1 (ab\xe2\x82) E T1"},
    {"sequence cut by a line end", "\xe2\x82\nx\n", 5, 'P', "H S1 (\xe2\x82) (x) E T1"},
    {"sequence cut by a zero byte", bytes("\xe2\0x\n", 4), 5, 'P', "H S1 (\xe2) E T1"},
};

TEST(Paginator, CharactersBeyondAscii) {
  for (const Case& c : kCharacterCases) {
    EXPECT_EQ(convert_to_tokens(c.input, c.columns, c.orientation), c.tokens) << c.what;
  }
}

// A line of any length is one line: cut at the width, the rest of it
// dropped through its line end, whatever the reads did to it.
TEST(Paginator, LongLinesAreOneLine) {
  for (size_t length : {1022u, 1023u, 1024u, 5000u}) {
    for (int columns : {80, 1023, 1024, 4000, 32767}) {
      const std::string printed(std::min(length, static_cast<size_t>(columns)), 'a');
      const std::string line(length, 'a');
      EXPECT_EQ(convert_to_tokens(line + "\nz\n", columns), "H S1 (" + printed + ") (z) E T1")
          << length << " at " << columns;
      EXPECT_EQ(convert_to_tokens(line, columns), "H S1 (" + printed + ") E T1")
          << length << " at " << columns << ", no line end";
    }
  }
  // Escapes and tabs make a line many times its bytes.
  std::string escaped;
  for (int i = 0; i < 5000; ++i) escaped += "\\050";
  EXPECT_EQ(convert_to_tokens(std::string(5000, '(') + "\n", 32767), "H S1 (" + escaped + ") E T1");
  EXPECT_EQ(convert_to_tokens(std::string(5000, '\t'), 32767),
            "H S1 (" + std::string(32768, ' ') + ") E T1");
  // A form feed in the part that is cut ends no page; one after the line
  // end does.
  EXPECT_EQ(convert_to_tokens(std::string(3000, 'a') + "\f" + std::string(3000, 'b') + "\fc\n", 80),
            "H S1 (" + std::string(80, 'a') + ") E T1");
}

// A form feed ends the page; the rest of its line begins the next one,
// and prints nothing when it is empty.
TEST(Paginator, FormFeedsKeepTheRestOfTheirLine) {
  const Case cases[] = {
      {"before a line", "\fabc\n", 80, 'P', "H S1 () E S2 (abc) E T2"},
      {"inside a line", "ab\fcd\n", 80, 'P', "H S1 (ab) E S2 (cd) E T2"},
      {"at the end of a line", "ab\f\ncd\n", 80, 'P', "H S1 (ab) E S2 (cd) E T2"},
      {"two in a line", "a\fb\fc\n", 80, 'P', "H S1 (a) E S2 (b) E S3 (c) E T3"},
      {"at the end of the file", "ab\f", 80, 'P', "H S1 (ab) E T1"},
      {"the rest a zero byte", bytes("ab\f\0cd\nef\n", 11), 80, 'P', "H S1 (ab) E S2 (ef) E T2"},
      {"the rest cut at the width", "\fabcdefg\nh\n", 5, 'P', "H S1 () E S2 (abcde) (h) E T2"},
      {"the rest starts the column count over", "abc\f\tx\n", 80, 'P',
       "H S1 (abc) E S2 (        x) E T2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_to_tokens(c.input, c.columns, c.orientation), c.tokens) << c.what;
  }
}

// A tab advances to the next stop, every 8 columns; the width check
// follows its spaces.
TEST(Paginator, TabsToTheNextStop) {
  for (size_t column = 0; column <= 9; ++column) {
    const std::string before(column, 'x');
    EXPECT_EQ(convert_to_tokens(before + "\ty\n", 80),
              "H S1 (" + before + std::string(8 - column % 8, ' ') + "y) E T1")
        << column;
  }
  // The width falls inside a tab's spaces: the tab keeps them all.
  EXPECT_EQ(convert_to_tokens("abcdefghij\tz\n", 12), "H S1 (abcdefghij      ) E T1");
  EXPECT_EQ(convert_to_tokens("\t\tz\n", 12), "H S1 (" + std::string(16, ' ') + ") E T1");
  EXPECT_EQ(convert_to_tokens("a(\t\\\tz\n", 80), "H S1 (a\\050      \\\\       z) E T1");
}

// Widths 1 and 2 give no line a page in landscape (and 1 in portrait):
// a page then ends after every line.
TEST(Paginator, NarrowestWidthsEndAPageAfterEveryLine) {
  ASSERT_EQ(compute_layout(1, 'L').lines_per_page, 0);
  ASSERT_EQ(compute_layout(2, 'L').lines_per_page, 0);
  EXPECT_EQ(convert_to_tokens("ab\ncd\n", 1, 'P'), "H S1 (a) E S2 (c) E T2");
  EXPECT_EQ(convert_to_tokens("ab\ncd\n", 1, 'L'), "H S1 (a) E S2 (c) E T2");
  EXPECT_EQ(convert_to_tokens("ab\ncd\n\fe", 2, 'L'), "H S1 (ab) E S2 (cd) E S3 () E S4 (e) E T4");
  EXPECT_EQ(convert_to_tokens("ab\ncd\n", 2, 'P'), "H S1 (ab) E S2 (cd) E T2");
}

// A CR LF split by the input's block boundary still reads as LF.
TEST(Paginator, CrLfAcrossReadBlocks) {
  for (size_t at : {131070u, 131071u, 131072u}) {
    std::string text;
    while (text.size() + 40 < at) text += std::string(38, 'x') + "\n";
    text += std::string(at - text.size(), 'y');
    text += "\r\nz\r";
    // The one CR left is the last one, escaped.
    std::string tokens = convert_to_tokens(text, 32767);
    EXPECT_EQ(tokens.find("\\015"), tokens.rfind("\\015")) << at;
    EXPECT_NE(tokens.find("(z\\015) E"), std::string::npos) << at;
  }
}

// Characters of two and three bytes, in every position against the ends
// of the read blocks: each line comes out whole, whichever of its
// sequences a block boundary cuts, and so do the marks that compose.
TEST(Paginator, SequencesAcrossReadBlocks) {
  std::string line, printed;
  for (int i = 0; i < 10; ++i) line += "\xe2\x82\xac\xc3\xa9\xe2\x94\x80" "e\xcc\x81", printed += "\x80\xe9-\xe9";
  for (size_t pad = 0; pad < 11; ++pad) {
    std::string text = std::string(pad, 'p') + "\n";
    for (int i = 0; i < 3000; ++i) text += line + "\n";
    const std::string tokens = convert_to_tokens(text, 80);
    size_t whole = 0;
    for (size_t at = 0; (at = tokens.find("(" + printed + ")", at)) != std::string::npos; ++at) {
      ++whole;
    }
    EXPECT_EQ(whole, 3000u) << pad;
  }
}

// Text like a listing, with now and then a line that needs care: one near
// or past the width, longer than a piece, with a form feed, a zero byte, a
// CR LF end, controls, characters beyond ASCII (well formed or not) or
// combining marks. Long enough to cross read blocks and the stream's
// buffer several times.
std::string listing(unsigned seed, size_t size, size_t columns) {
  std::mt19937 random(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::string ordinary = "abcdefghij klmnopqrs tuvwxyz_0123456789;,.{}[]=*+-<>'\"#";
  const std::string special = "()\\\t\x01\x1b\x7f\xe9\r";
  const char* const beyond_ascii[] = {
      "\xc3\xa9", "\xe2\x82\xac", "\xc5\x92", "\xe2\x80\x9c", "\xe2\x94\x9c", "\xe2\x94\x80",
      "\xcc\x81", "\xcc\x88", "\xef\xbb\xbf", "\xf0\x9f\x98\x80", "\xc2\x85", "\xce\xb1",
      "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\x93", "\x81", "\xcc",
  };
  std::string text;
  while (text.size() < size) {
    // Now and then a line of a length where things happen, all plain.
    const size_t edges[] = {columns - 1, columns, columns + 1, 1022, 1023, 1024, 2046, 2047};
    std::string line;
    if (pick(10) == 0) {
      line.assign(edges[pick(8)], 'e');
    } else {
      size_t length = pick(8) == 0 ? pick(2100) : pick(90);
      for (size_t i = 0; i < length; ++i) {
        if (pick(10) == 0) {
          line += beyond_ascii[pick(std::size(beyond_ascii))];
        } else {
          line += pick(6) == 0 ? special[pick(special.size())] : ordinary[pick(ordinary.size())];
        }
      }
    }
    switch (pick(40)) {
      case 0: line.insert(pick(line.size() + 1), 1, '\f'); break;
      case 1: line.insert(pick(line.size() + 1), 1, '\0'); break;
      case 2: line += '\r'; break;
      default: break;
    }
    text += line + '\n';
  }
  return text;
}

// Long runs of ordinary lines go through a faster path than the lines that
// need care; both must write exactly what the plain model writes, at every
// width that matters to either: the narrowest, around the block size of 64
// bytes, around the piece limit, and the widest.
TEST(Paginator, LongListingsMatchThePlainModel) {
  const int widths[] = {1, 2, 3, 7, 63, 64, 65, 80, 81, 200, 1022, 1023, 1024, 32767};
  for (int columns : widths) {
    for (char orientation : {'P', 'L'}) {
      const std::string text = listing(static_cast<unsigned>(columns) * 2 + (orientation == 'L'),
                                       300 * 1000, static_cast<size_t>(columns));
      const Layout layout = compute_layout(static_cast<int16_t>(columns), orientation);
      const std::string stream = testing::convert_to_stream(text, columns, orientation);
      StreamState state;
      std::string expected = model_stream(text, layout, format_fragments(layout), state);
      expected += trailer_text(state.pages);
      if (stream != expected) {
        size_t first = 0;
        while (first < stream.size() && first < expected.size() &&
               stream[first] == expected[first]) {
          ++first;
        }
        FAIL() << "at " << columns << " columns, " << orientation << ": " << stream.size()
               << " bytes written, " << expected.size() << " expected, first difference at "
               << first;
      }
    }
  }
}

// Where the block loop hands a line to the full rules and takes over
// again, the stream must still be the model's. Each case is one stretch of
// text around such a place, repeated past the window and the room so that
// it also meets their ends, at widths that put the place on either side.
TEST(Paginator, BlockLoopAndFullRulesMeetAsTheModel) {
  const std::string plain(40, 'p');
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a plain line right after a cut line", std::string(100, 'c') + "\n" + plain + "\n"},
      {"a line exactly the width", std::string(80, 'w') + "\n" + plain + "\n"},
      {"a line whose only special byte is its last", plain + "(\n" + plain + "\t\n"},
      {"CR LF line ends", plain + "\r\n" + plain + "(x)\r\n"},
      {"a tab that reaches the width", std::string(75, 't') + "\tz\n" + plain + "\n"},
      {"a character cut by the width", std::string(79, 'u') + "\xc3\xa9\xcc\x81\n" + plain + "\n"},
      {"marks after plain and escaped letters", "e\xcc\x81(\xcc\x81\xe2\x82\xac\xef\xbb\xbf\n"},
      {"a lone byte and cut sequences", "caf\xe9 \xe2\x82 \xf0\x9f\x98\x80 \xed\xa0\x80\n"},
      {"zero bytes and form feeds", plain + "\0rest\n" + plain + "\f" + plain + "\n\f\n"},
      {"empty lines", "\n\n\n" + plain + "\n"},
  };
  for (const auto& c : cases) {
    // Odd repeats and a prefix move every byte across block, window and
    // room boundaries; the last copy has no line end.
    for (size_t prefix : {0, 1, 37, 63}) {
      std::string text(prefix, 'x');
      text += "\n";
      while (text.size() < 300 * 1000) text += c.text;
      text += plain;
      for (int columns : {40, 79, 80, 81}) {
        for (char orientation : {'P', 'L'}) {
          const Layout layout = compute_layout(static_cast<int16_t>(columns), orientation);
          StreamState state;
          std::string expected = model_stream(text, layout, format_fragments(layout), state);
          expected += trailer_text(state.pages);
          EXPECT_TRUE(testing::convert_to_stream(text, columns, orientation) == expected)
              << c.what << ", prefix " << prefix << ", " << columns << " columns, " << orientation;
        }
      }
    }
  }
}

// A format that gathers each page apart (as PDF compresses each page's
// content): its sink drains into the destination, and it is told of every
// page that ends, with the page's bytes in the sink. The stream is the same,
// and every page end is seen once, after its bytes.
struct Gathering {
  OutputStream* destination = nullptr;
  OutputStream sink;
  long pages_ended = 0;
  bool page_end_last = true;  // each page_ended saw the page end last in the sink
};

void drain_to_destination(OutputStream& sink, const char* data, size_t length, bool) {
  auto& g = *static_cast<Gathering*>(sink.drain_context);
  append_output(*g.destination, data, length);
}

TEST(Paginator, FormatsSeeEachPageEndWithTheirOwnSink) {
  Gathering gathering;
  const std::string text = listing(7, 400 * 1000, 80);
  for (int columns : {1, 80, 200}) {
    testing::TempDir dir;
    testing::write_file(dir / "in.txt", text);
    const Layout layout = compute_layout(static_cast<int16_t>(columns), 'P');
    const PageFragments fragments = format_fragments(layout);
    PageFormat format = postscript_format(fragments);
    OutputStream out;
    ASSERT_EQ(open_output(out, (dir / "out.ps").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
    gathering = Gathering{};
    gathering.destination = &out;
    start_drained_output(gathering.sink, 256 * 1024, drain_to_destination, &gathering);
    format.sink = &gathering.sink;
    format.page_ended = [](const PageFormat& f, OutputStream& sink) {
      auto& g = *static_cast<Gathering*>(sink.drain_context);
      ++g.pages_ended;
      const std::string_view end = f.page_end;
      if (sink.used < end.size() ||
          std::string_view(sink.buffer.get() + sink.used - end.size(), end.size()) != end) {
        g.page_end_last = false;
      }
      flush_output(sink);
    };
    TextInput input;
    StreamState state;
    ASSERT_EQ(convert_file((dir / "in.txt").c_str(), layout, format, state, input, out),
              FileOutcome::converted);
    flush_output(gathering.sink);
    write_trailer(out, state);
    ASSERT_TRUE(close_output(out));
    StreamState model_state;
    std::string expected = model_stream(text, layout, fragments, model_state);
    expected += trailer_text(model_state.pages);
    EXPECT_TRUE(testing::read_file(dir / "out.ps") == expected) << columns << " columns";
    EXPECT_EQ(gathering.pages_ended, state.pages) << columns << " columns";
    EXPECT_TRUE(gathering.page_end_last) << columns << " columns";
  }
}

// A line wider than the stream's room is written out as it grows, and the
// last character before each write-out must stay at hand for a combining
// mark after it. With a buffer just larger than one room and 2363 bytes
// before the file, a write-out empties the buffer right before a mark: the
// mark then found nothing before it in the buffer (and read the byte in
// front of it).
TEST(Paginator, MarksComposeAcrossWriteOutsOfAWideLine) {
  testing::TempDir dir;
  const size_t before = 2363;
  std::string line;
  for (int i = 0; i < 32767; ++i) line += "a\xcc\x81";
  line += "\n";
  const std::string text = std::string(before, 'x') + "\n" + line + line;
  testing::write_file(dir / "in.txt", text);
  const Layout layout = compute_layout(32767, 'P');
  const PageFragments fragments = format_fragments(layout);
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "out.ps").c_str(), kOurDocumentSignatures),
            OpenOutcome::opened);
  out.capacity = kOutputReserveLimit + 8192;
  out.buffer.reset(new char[out.capacity]);
  const std::string filler(before, '%');
  append_output(out, filler.data(), filler.size());
  TextInput input;
  StreamState state;
  convert_file((dir / "in.txt").c_str(), layout, postscript_format(fragments), state, input, out);
  write_trailer(out, state);
  ASSERT_TRUE(close_output(out));
  StreamState model_state;
  std::string expected = filler + model_stream(text, layout, fragments, model_state);
  expected += trailer_text(model_state.pages);
  EXPECT_TRUE(testing::read_file(dir / "out.ps") == expected);
}

#ifndef _WIN32
// The system's reasons and a directory read as a file: POSIX's. The
// driver reports them (the program tests show its messages).
TEST(Paginator, UnreadableInputWritesNothing) {
  testing::TempDir dir;
  Layout layout = compute_layout(80, 'P');
  PageFragments fragments = format_fragments(layout);
  const PageFormat format = postscript_format(fragments);
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "out.ps").c_str(), kOurDocumentSignatures),
            OpenOutcome::opened);
  TextInput input;
  StreamState state;
  testing::CapturedConsole console;
  EXPECT_EQ(convert_file((dir / "none.txt").c_str(), layout, format, state, input, out),
            FileOutcome::open_failed);
  EXPECT_EQ(errno, ENOENT);
  flush_output(out);
  EXPECT_EQ(testing::read_file(dir / "out.ps"), "");
  // A process's own memory opens, but reading it at offset 0 fails: the
  // text ends there, and the failure is the close's outcome.
  EXPECT_FALSE(state.header_written);
  EXPECT_EQ(convert_file("/proc/self/mem", layout, format, state, input, out),
            FileOutcome::close_failed);
  EXPECT_EQ(errno, EIO);
  ASSERT_TRUE(close_output(out));
  // The conversion itself says nothing.
  EXPECT_EQ(console.out(), "");
  EXPECT_EQ(console.err(), "");
  EXPECT_EQ(testing::tokenize(testing::read_file(dir / "out.ps"), layout), "H");
}
#endif

}  // namespace
}  // namespace varendil
