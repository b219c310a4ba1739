#include "postscript/fragments.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "platform/output_stream.h"

namespace varendil {
namespace {

using testing::TempDir;

// Writes through a real stream, so that the bytes are those of the
// destination, CR LF and all.
template <typename Write>
std::string written(Write write) {
  TempDir dir;
  OutputStream out;
  EXPECT_EQ(open_output(out, (dir / "f.ps").c_str()), OpenOutcome::opened);
  write(out);
  EXPECT_TRUE(close_output(out));
  return testing::read_file(dir / "f.ps");
}

TEST(Fragments, PrologueInBothOrientations) {
  const std::string portrait = written([](OutputStream& out) {
    write_prologue(out, format_fragments(compute_layout(80, 'P')));
  });
  EXPECT_EQ(portrait,
            "%!PS\r\n"
            "/cm { 2.54 div 72 mul } def \r\n"
            "/newline { show currentpoint LS sub exch pop CS cm exch moveto } def \r\n"
            "/PH 29.700001 def \r\n"
            "/PW 21.000000 def \r\n"
            "\r\n");
  EXPECT_EQ(portrait.size(), 149u);
  const std::string landscape = written([](OutputStream& out) {
    write_prologue(out, format_fragments(compute_layout(80, 'L')));
  });
  EXPECT_NE(landscape.find("/PH 21.000000 def \r\n/PW 29.700001 def \r\n\r\n"), std::string::npos);
  EXPECT_EQ(landscape.size(), 149u);
}

TEST(Fragments, PageSetupInBothOrientations) {
  EXPECT_EQ(written([](OutputStream& out) {
              write_page_setup(out, format_fragments(compute_layout(80, 'P')));
            }),
            "/CS 1.5 def \r\n"
            "/LS 13.59 def \r\n"
            "CS cm PH 1.5 sub cm 10.87 sub moveto\r\n"
            "/Courier findfont 10.87 scalefont setfont \r\n");
  const std::string landscape = written([](OutputStream& out) {
    write_page_setup(out, format_fragments(compute_layout(80, 'L')));
  });
  EXPECT_EQ(landscape,
            "/CS 1.5 def \r\n"
            "/LS 19.52 def \r\n"
            "PH cm 0 translate\r\n"
            "90 rotate\r\n"
            "CS cm PH 1.5 sub cm 15.61 sub moveto\r\n"
            "/Courier findfont 15.61 scalefont setfont \r\n");
  EXPECT_EQ(landscape.size(), 142u);
}

TEST(Fragments, SizesKeepBothDecimals) {
  const PageFragments f = format_fragments(compute_layout(100, 'P'));
  EXPECT_NE(f.page_setup.find("/LS 10.87 def \r\n"), std::string::npos);
  EXPECT_NE(f.page_setup.find("/Courier findfont 8.70 scalefont"), std::string::npos);
  EXPECT_NE(format_fragments(compute_layout(32767, 'P')).page_setup.find(" 0.03 scalefont"),
            std::string::npos);
  EXPECT_NE(format_fragments(compute_layout(32767, 'L')).page_setup.find(" 0.04 scalefont"),
            std::string::npos);
  EXPECT_NE(format_fragments(compute_layout(1, 'P')).page_setup.find("/LS 1086.94 def"),
            std::string::npos);
}

TEST(Fragments, TextLineCopiesItsTextUnchanged) {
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

}  // namespace
}  // namespace varendil
