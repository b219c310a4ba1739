// SPDX-License-Identifier: MIT
#include "postscript/fragments.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/output_stream.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::TempDir;

// Writes through a real stream, so that the bytes are those of the
// destination, CR LF and all.
template <typename Write>
std::string written(Write write) {
  TempDir dir;
  OutputStream out;
  // gtest's ASSERT_ macros work only in functions that return void, so a failed open is reported
  // here and the write still goes ahead.
  EXPECT_EQ(open_output(out, (dir / "f.ps").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  write(out);
  // Lines are gathered in the stream's buffer, so the stream has to be closed before the file is
  // read back.
  EXPECT_TRUE(close_output(out));
  return testing::read_file(dir / "f.ps");
}

// The page comment of the next page (counted in `state`) and the set-up.
void write_page_setup(OutputStream& out, const PageFragments& fragments, StreamState& state) {
  // put_page_start checks no room itself: the 1024 bytes must hold the whole set-up, which takes
  // 142 for landscape at 80 columns.
  char start[kPageCommentLimit + 1024];
  // Counted before it is used: `state.pages` holds the pages already begun, so a fresh state gives
  // page 1, as the paginator's `pages + 1` does.
  const char* end = put_page_start(fragments, start, ++state.pages);
  append_output(out, start, static_cast<size_t>(end - start));
}

// A text line as the PostScript format frames it; `text` is escaped.
void write_text_line(OutputStream& out, const char* text, size_t length) {
  // Any layout would do, since the line's frame does not depend on it. The fragments have a name
  // because the format needs them to outlive it.
  const PageFragments fragments = format_fragments(compute_layout(80, 'P'));
  const PageFormat format = postscript_format(fragments);
  const std::string line = std::string(format.line_start) + std::string(text, length) +
                           std::string(format.line_end);
  append_output(out, line.data(), line.size());
}

// The page end as the PostScript format writes it.
void write_page_end(OutputStream& out, const PageFragments& fragments) {
  const PageFormat format = postscript_format(fragments);
  append_output(out, format.page_end.data(), format.page_end.size());
}

// The run's first file brings the header and the document set-up around
// its prologue; a later one its prologue alone.
TEST(Fragments, HeaderAndPrologueInBothOrientations) {
  // Both portrait writes share this state: the first call marks the header as out, and that mark
  // alone makes the second leave it off.
  StreamState state;
  const PageFragments portrait = format_fragments(compute_layout(80, 'P'));
  const std::string first = written([&](OutputStream& out) { write_prologue(out, portrait, state); });
  // The encoding is made with LF ends, so it goes through stream_form before it is compared. PH
  // reads 29.700001 because the float nearest 29.7 shows its error at six decimals; 21 is exact.
  EXPECT_EQ(first,
            "%!PS-Adobe-3.0\r\n"
            "%%Creator: VARENDIL " + std::string(kVersion) + "\r\n"
            "%%LanguageLevel: 2\r\n"
            "%%DocumentNeededResources: font Courier\r\n"
            "%%DocumentMedia: A4 595 842 0 () ()\r\n"
            "%%BoundingBox: 0 0 595 842\r\n"
            "%%Orientation: Portrait\r\n"
            "%%Pages: (atend)\r\n"
            "%%EndComments\r\n"
            "%%BeginProlog\r\n" +
                stream_form(format_courier_encoding()) +
            "/cm { 2.54 div 72 mul } def \r\n"
            "/newline { show currentpoint LS sub exch pop CS cm exch moveto } def \r\n"
            "/PH 29.700001 def \r\n"
            "/PW 21.000000 def \r\n"
            "\r\n"
            "%%EndProlog\r\n"
            "%%BeginSetup\r\n"
            "[{\r\n"
            "%%BeginFeature: *PageSize A4\r\n"
            "<< /PageSize [595 842] >> setpagedevice\r\n"
            "%%EndFeature\r\n"
            "} stopped cleartomark\r\n"
            "%%EndSetup\r\n");
  EXPECT_TRUE(state.header_written);
  const std::string later =
      written([&](OutputStream& out) { write_prologue(out, portrait, state); });
  EXPECT_EQ(later,
            "/cm { 2.54 div 72 mul } def \r\n"
            "/newline { show currentpoint LS sub exch pop CS cm exch moveto } def \r\n"
            "/PH 29.700001 def \r\n"
            "/PW 21.000000 def \r\n"
            "\r\n");
  // 30 bytes for cm, 71 for newline, 20 each for PH and PW and 2 for the empty line, CR LF
  // counted.
  EXPECT_EQ(later.size(), 143u);

  // A state of its own, or the landscape stream would count as a later file and get no header.
  StreamState landscape_state;
  const PageFragments landscape = format_fragments(compute_layout(80, 'L'));
  const std::string turned =
      written([&](OutputStream& out) { write_prologue(out, landscape, landscape_state); });
  EXPECT_NE(turned.find("\r\n%%Orientation: Landscape\r\n"), std::string::npos);
  // Landscape swaps the two sizes. The searched text runs on into %%EndProlog, so it also shows
  // that nothing comes between the prologue and the document set-up.
  EXPECT_NE(turned.find("/PH 21.000000 def \r\n/PW 29.700001 def \r\n\r\n%%EndProlog"),
            std::string::npos);
  EXPECT_EQ(written([&](OutputStream& out) { write_prologue(out, landscape, landscape_state); })
                .size(),
            143u);
}

// Each set-up is preceded by its page's comment, numbered over the stream.
TEST(Fragments, PageSetupInBothOrientations) {
  StreamState state;
  const PageFragments portrait = format_fragments(compute_layout(80, 'P'));
  // The first baseline lies one font size below the top margin: 29.7 - 1.5 = 28.2 cm is 799.37
  // points, less 10.87 gives 788.50.
  EXPECT_EQ(written([&](OutputStream& out) { write_page_setup(out, portrait, state); }),
            "%%Page: 1 1\r\n"
            "/CS 1.5 def \r\n"
            "/LS 13.59 def \r\n"
            "CS cm PH 1.5 sub cm 10.87 sub moveto\r\n"
            "/Courier findfont 10.87 scalefont setfont \r\n");
  const std::string landscape = written([&](OutputStream& out) {
    write_page_setup(out, format_fragments(compute_layout(80, 'L')), state);
  });
  // The origin moves before the turn: PH is 21 cm here, the sheet's short side, so x = 595.28
  // points is its right edge, and after the turn x runs up the long side. Turned first, the same
  // move would go up the sheet instead.
  EXPECT_EQ(landscape,
            "%%Page: 2 2\r\n"
            "/CS 1.5 def \r\n"
            "/LS 19.52 def \r\n"
            "PH cm 0 translate\r\n"
            "90 rotate\r\n"
            "CS cm PH 1.5 sub cm 15.61 sub moveto\r\n"
            "/Courier findfont 15.61 scalefont setfont \r\n");
  EXPECT_EQ(landscape.size(), 13u + 142u);
  EXPECT_EQ(state.pages, 2);
}

// 9 and 10 cross from one digit to two. INT64_MAX gives the longest comment, 8 + 19 + 1 + 19 + 2 =
// 49 bytes, within kPageCommentLimit.
TEST(Fragments, PageCommentsOfAnyNumber) {
  for (const auto& [number, text] : std::vector<std::pair<int64_t, std::string>>{
           {1, "%%Page: 1 1\r\n"},
           {9, "%%Page: 9 9\r\n"},
           {10, "%%Page: 10 10\r\n"},
           {1234567, "%%Page: 1234567 1234567\r\n"},
           {INT64_MAX, "%%Page: 9223372036854775807 9223372036854775807\r\n"}}) {
    char comment[kPageCommentLimit];
    EXPECT_EQ(std::string(comment, put_page_comment(comment, number)), text);
  }
}

TEST(Fragments, TrailerOnlyAfterAHeader) {
  EXPECT_EQ(written([](OutputStream& out) { write_trailer(out, StreamState{true, 12}); }),
            "%%Trailer\r\n%%Pages: 12\r\n%%EOF\r\n");
  // The header decides, not the page count: a stream without pages still gets its trailer.
  EXPECT_EQ(written([](OutputStream& out) { write_trailer(out, StreamState{true, 0}); }),
            "%%Trailer\r\n%%Pages: 0\r\n%%EOF\r\n");
  EXPECT_EQ(written([](OutputStream& out) { write_trailer(out, StreamState{}); }), "");
}

TEST(Fragments, ControlBytesAsOctalEscapes) {
  auto escape = [](unsigned char c) {
    const auto octal = octal_escape(c);
    // The array has no closing zero byte, so its size must be given.
    return std::string(octal.data(), octal.size());
  };
  EXPECT_EQ(escape(1), "\\001");
  EXPECT_EQ(escape(4), "\\004");
  EXPECT_EQ(escape('\r'), "\\015");
  // 27 splits into 27 >> 6 = 0, (27 >> 3) & 7 = 3 and 27 & 7 = 3.
  EXPECT_EQ(escape(27), "\\033");
  EXPECT_EQ(escape(31), "\\037");
  EXPECT_EQ(escape(127), "\\177");
  // octal_escape takes any byte, so it must agree with the spelled-out kEscapedOpen and
  // kEscapedClose.
  EXPECT_EQ(escape(0x28), "\\050");
  EXPECT_EQ(escape(0x29), "\\051");
  std::string escaped;
  // An int, because an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    if (is_escaped_control(static_cast<unsigned char>(c))) escaped += static_cast<char>(c);
  }
  std::string expected;
  // Zero, TAB, LF and FF are left out because the paginator acts on them and never puts them into
  // a string.
  for (int c = 1; c < 32; ++c) {
    if (c != '\t' && c != '\n' && c != '\f') expected += static_cast<char>(c);
  }
  expected += '\x7f';
  EXPECT_EQ(escaped, expected);
}

TEST(Fragments, SizesKeepBothDecimals) {
  const PageFragments f = format_fragments(compute_layout(100, 'P'));
  EXPECT_NE(f.page_setup.find("/LS 10.87 def \r\n"), std::string::npos);
  EXPECT_NE(f.page_setup.find("/Courier findfont 8.70 scalefont"), std::string::npos);
  // The leading space shows that the number starts there; without it 10.02 would match too.
  EXPECT_NE(format_fragments(compute_layout(32767, 'P')).page_setup.find(" 0.02 scalefont"),
            std::string::npos);
  EXPECT_NE(format_fragments(compute_layout(32767, 'L')).page_setup.find(" 0.04 scalefont"),
            std::string::npos);
  EXPECT_NE(format_fragments(compute_layout(1, 'P')).page_setup.find("/LS 979.05 def"),
            std::string::npos);
}

TEST(Fragments, TextLineCopiesItsTextUnchanged) {
  // The 14 bytes are counted after C++ has read each doubled backslash as one. The percent sign
  // would show up any use of the text as a printf format.
  EXPECT_EQ(written([](OutputStream& out) { write_text_line(out, "100% \\050a\\051", 14); }),
            "(100% \\050a\\051)newline \r\n");
  EXPECT_EQ(written([](OutputStream& out) { write_text_line(out, "", 0); }), "()newline \r\n");
}

TEST(Fragments, PageEndIsThirteenBytes) {
  EXPECT_EQ(written([](OutputStream& out) {
              write_page_end(out, format_fragments(compute_layout(80, 'P')));
            }),
            "showpage \r\n\r\n");
}

// What Ghostscript prints to standard output and shows on the page for
// `program`, a page of PostScript, as txtwrite reads it back.
std::string ghostscript_text(const std::string& program) {
  TempDir dir;
  testing::write_file(dir / "p.ps", program);
  return testing::rendered_text(dir / "p.ps");
}

// The re-encoded Courier keeps the standard encoding below 128 and shows
// the Windows-1252 and Latin-1 glyphs above; the five unassigned codes
// show nothing.
TEST(Fragments, CourierEncodingNamesEveryGlyph) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  std::string all;
  for (int c = 128; c < 256; ++c) {
    // Octal escapes keep the program ASCII: 233 gives 3, 5 and 1, so \351.
    all += {'\\', char('0' + c / 64), char('0' + c / 8 % 8), char('0' + c % 8)};
  }
  // The program prints the encoding's length, then compares codes 0 to 127 with StandardEncoding
  // and prints only on a difference, so silence is the pass. The encoding stays on the stack
  // through the loop, and the `pop` after it clears it.
  const std::string text = ghostscript_text(
      "%!PS\n" + format_courier_encoding() +
      "/Courier findfont /Encoding get dup length =\n"
      "0 1 127 { dup 2 index exch get exch StandardEncoding exch get ne { (differs) = } if } for\n"
      "pop /Courier findfont 8 scalefont setfont\n"
      "20 700 moveto (" + all + ") show\n"
      "20 680 moveto (caf\\351 \\223quoted\\224 it\\222s) show showpage\n");
  EXPECT_EQ(text.find("Error"), std::string::npos) << text;
  EXPECT_NE(text.find("256\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("differs"), std::string::npos) << text;
  // txtwrite gives a glyph without a name the code point of its code.
  EXPECT_NE(text.find("€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ"
                      " ¡¢£¤¥¦§¨©ª«¬-®¯°±²³´µ¶·¸¹º»¼½¾¿"
                      "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ"),
            std::string::npos) << text;
  EXPECT_NE(text.find("café “quoted” it’s"), std::string::npos) << text;
}

// The encoding is written as short lines, as a spooler reads them.
TEST(Fragments, CourierEncodingLines) {
  const std::string text = format_courier_encoding();
  // From position 0, rfind can match only at the very start.
  EXPECT_EQ(text.rfind("/Courier findfont", 0), 0u);
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    EXPECT_LE(lf - start, 120u) << text.substr(start, lf - start);
    // A line starting with a percent sign could be taken for a structure comment inside the
    // prologue.
    EXPECT_NE(text[start], '%');
  }
  EXPECT_EQ(start, text.size());  // ends with its line end
  // Codes 128, 129 and 130 in a row: the unassigned 129 must keep its place as /.notdef, or every
  // later name would move down by one code.
  EXPECT_NE(text.find("/Euro /.notdef /quotesinglbase"), std::string::npos);
}

}  // namespace
}  // namespace varendil
