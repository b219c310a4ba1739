// SPDX-License-Identifier: MIT
#include "pages/parts.h"

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fonts/glyph_set.h"
#include "fonts/look_ahead.h"
#include "postscript/fragments.h"
#include "postscript/glyph_fonts.h"
#include "driver/formats.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

// Lines of C with tabs, escapes, runs of blanks, long ones cut or wrapped
// at the width, and the characters beyond ASCII of a listing; `unusual`
// scatters form feeds, zero bytes and CR LF line ends among them.
std::string listing(size_t bytes, unsigned seed, bool unusual) {
  static const char* const pieces[] = {
      "int main(void) {", "\treturn 0;", "}", "", "/* (comment) \\ */",
      "\t\tif (a[i] == '\\\\') x++;   // é è à ç",
      "#define LONG_NAME_THAT_RUNS_ON_AND_ON_PAST_ANY_NARROW_WIDTH_OF_A_PAGE 1",
      "    \xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 src \xe2\x86\x92 ελληνικά кириллица",
      "x\xcc\x81 combining", "\xef\xbb\xbf" "bom", "caf\xe9 latin-1"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < bytes) {
    text += pieces[random() % (sizeof pieces / sizeof *pieces)];
    if (unusual) {
      switch (random() % 40) {
        case 0: text += '\f'; break;
        case 1: text += std::string(1, '\0') + "after zero"; break;
        case 2: text += '\r'; break;
        case 3: text += "\f\n\f"; break;
        default: break;
      }
    }
    text += '\n';
  }
  return text;
}

void into_string(OutputStream& out, const char* data, size_t length, bool) {
  static_cast<std::string*>(out.drain_context)->append(data, length);
}

// A text in a file of its own folder, and the stream's format for a layout.
struct Fixture {
  testing::TempDir dir;
  std::string path = dir / "in.txt";
  Layout layout;
  PageFragments fragments;
  PageFormat format;
  Fixture(const std::string& text, const Layout& l)
      : layout(l), fragments(format_fragments(l)), format(postscript_format(fragments)) {
    testing::write_file(path, text);
  }
};

// What convert_in_parts makes of the fixture's file: where the rest of
// its text begins (-1: no parts), and the bytes the parts wrote.
struct Reach {
  int64_t rest = -1;
  std::string bytes;
};

Reach parts_of(const Fixture& f, const PartsPlan& plan, const PageHeader* header = nullptr) {
  Reach reach;
  TextInput input;
  EXPECT_TRUE(open_text_input(input, f.path.c_str()));
  OutputStream sink;
  start_drained_output(sink, 2 * kOutputReserveLimit, into_string, &reach.bytes);
  PageState at;
  FileReport report;
  reach.rest = convert_in_parts(input, f.layout, f.format, 0, at, sink, header, report, nullptr, plan);
  flush_output(sink);
  EXPECT_TRUE(close_text_input(input));
  return reach;
}

struct Converted {
  std::string bytes;
  FileReport report;
  int64_t pages = 0;
  bool operator==(const Converted& o) const {
    return bytes == o.bytes && report.cut_lines == o.report.cut_lines &&
           report.first_cut_line == o.report.first_cut_line && report.pages == o.report.pages &&
           pages == o.pages;
  }
};

// The file at `path` converted by paginate as `plan` says (without
// threads: in one pass), after `pages_before` pages of other files.
Converted convert(const std::string& path, const Layout& layout, const PageFormat& format,
                  const PartsPlan& plan, int64_t pages_before = 0) {
  Converted c;
  OutputStream sink;
  start_drained_output(sink, 2 * kOutputReserveLimit, into_string, &c.bytes);
  TextInput input;
  EXPECT_TRUE(open_text_input(input, path.c_str()));
  StreamState state{true, pages_before};
  PageHeader header{"name", "2026-12-24 10:00", 99};
  paginate(input, layout, format, state, sink, layout.header_lines > 0 ? &header : nullptr,
           &c.report, nullptr, &plan);
  flush_output(sink);
  EXPECT_TRUE(close_text_input(input));
  c.pages = state.pages;
  return c;
}

// Every way of cutting a file into parts gives the bytes, the cut lines and
// the pages of one pass: plain text, text with form feeds, zero bytes and CR
// LF, lines longer than a part, a Ctrl-Z, no line end at the end; cut,
// wrapped, numbered, with headers; parts of a byte up to many lines.
TEST(Parts, TheSameAsOnePass) {
  testing::TempDir dir;
  const std::string plain = listing(40000, 1, false);
  const std::string unusual = listing(40000, 2, true);
  // Lines of ASCII without tabs, from empty to five times the width, some
  // of them ended by CR LF: where they wrap is reckoned from their bytes.
  std::string ascii;
  for (int i = 0; ascii.size() < 40000; ++i) {
    ascii += std::string(static_cast<size_t>(i * 7 % 101), static_cast<char>('!' + i % 90));
    ascii += i % 3 == 0 ? "\r\n" : "\n";
  }
  const struct {
    const char* what;
    std::string text;
  } texts[] = {
      {"plain", plain},
      {"ASCII without tabs", ascii},
      {"form feeds, zero bytes, CR", unusual},
      {"a line longer than parts", plain.substr(0, 9000) + std::string(20000, 'x') + "\n" + plain},
      {"Ctrl-Z", plain.substr(0, 25000) + "\x1a" + plain},
      {"no final line end", plain + "the end"},
      {"CR LF", [&] {
         std::string crlf;
         for (char ch : plain) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
         return crlf;
       }()},
  };
  const struct {
    const char* what;
    int columns;
    char orientation;
    Listing listing;
  } layouts[] = {
      {"cut", 40, 'P', {}},
      {"wrapped", 20, 'P', {true, false, false}},
      {"numbered, header", 30, 'L', {false, true, true}},
      {"a line a page, wrapped", 1, 'P', {true, false, false}},
  };
  const PartsPlan plans[] = {{1, 2}, {7, 3}, {500, 1}, {4096, 3}};
  for (const auto& text : texts) {
    const std::string path = dir / "in.txt";
    testing::write_file(path, text.text);
    for (const auto& l : layouts) {
      const Layout layout = compute_layout(static_cast<int16_t>(l.columns), l.orientation, kA4, l.listing);
      const PageFragments fragments = format_fragments(layout);
      const PageFormat format = postscript_format(fragments);
      const Converted one_pass = convert(path, layout, format, PartsPlan{4096, 0}, 3);
      for (const PartsPlan& plan : plans) {
        SCOPED_TRACE(std::string(text.what) + ", " + l.what + ", parts of " +
                     std::to_string(plan.part_size) + " on " + std::to_string(plan.threads));
        EXPECT_TRUE(convert(path, layout, format, plan, 3) == one_pass);
      }
    }
  }
}

// Where each part begins is reckoned before the parts before it are
// converted, and rightly: the parts go on to the file's last one, with form
// feeds, zero bytes and lines that wrap among them too.
TEST(Parts, GoOnToTheLastPart) {
  const Listing listings[] = {{}, {true, false, false}, {false, true, true}, {true, true, true}};
  for (const bool unusual : {false, true}) {
    // Without tabs or characters beyond ASCII, so that wrapped lines are
    // reckoned too, and with lines of every length up to five widths.
    std::string text = listing(60000, 5, unusual);
    for (int i = 0; i < 500; ++i) text += std::string(static_cast<size_t>(i % 101), 'w') + "\n";
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return c == '\t' || static_cast<unsigned char>(c) >= 0x80; }),
               text.end());
    // Form feeds at the width, past it, at a line's start and end, two in
    // a row, and no zero bytes, which the bytes do not tell.
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (unusual) {
      for (const char* line : {"12345678901234567890\fcut with its form feed\n", "\f\f\n",
                               "123456789012345678\fx\fy\r\n", "ab\f\n", "\fstart\n",
                               "\t\xc3\xa9\t\f\xe2\x94\x80 \t\n", "caf\xc3\xa9\f\n"}) {
        for (size_t at = 3000; at < text.size(); at += 7919) {
          at = text.find('\n', at) + 1;
          text.insert(at, line);
        }
      }
    }
    for (const Listing& l : listings) {
      SCOPED_TRACE(std::string(unusual ? "unusual" : "plain") + (l.wrap ? ", wrapped" : "") +
                   (l.line_numbers ? ", numbered" : ""));
      const Fixture f(text, compute_layout(20, 'P', kA4, l));
      const PageHeader header{"name", "", 9};
      // The last whole part ends within two parts and a line of the end.
      EXPECT_GT(parts_of(f, PartsPlan{1000, 3}, &header).rest, static_cast<int64_t>(text.size()) - 2100);
    }
  }
}

// A stop that comes while the parts are written (a signal) ends the text
// with the page being written, as in one pass: what went out is the start
// of the whole stream, up to a line's end, and the page's end follows.
volatile std::sig_atomic_t stop_flag = 0;
size_t stop_after = 0;
void into_string_then_stop(OutputStream& out, const char* data, size_t length, bool last) {
  into_string(out, data, length, last);
  if (static_cast<std::string*>(out.drain_context)->size() > stop_after) stop_flag = 1;
}

TEST(Parts, AStopEndsThePageBeingWritten) {
  const Fixture f(listing(200000, 6, false), compute_layout(80, 'P'));
  const Converted whole = convert(f.path, f.layout, f.format, PartsPlan{4096, 0});
  stop_flag = 0;
  stop_after = whole.bytes.size() / 3;
  std::string bytes;
  OutputStream sink;
  start_drained_output(sink, 2 * kOutputReserveLimit, into_string_then_stop, &bytes);
  TextInput input;
  ASSERT_TRUE(open_text_input(input, f.path.c_str()));
  StreamState state{true, 0};
  const PartsPlan plan{4096, 3};
  paginate(input, f.layout, f.format, state, sink, nullptr, nullptr, &stop_flag, &plan);
  flush_output(sink);
  EXPECT_TRUE(close_text_input(input));
  const std::string page_end(f.format.page_end);
  ASSERT_LT(bytes.size(), whole.bytes.size());
  ASSERT_GT(bytes.size(), stop_after);
  ASSERT_EQ(bytes.substr(bytes.size() - page_end.size()), page_end);
  const std::string before = bytes.substr(0, bytes.size() - page_end.size());
  EXPECT_EQ(whole.bytes.compare(0, before.size(), before), 0);
  EXPECT_EQ(before.substr(before.size() - f.format.line_end.size()), std::string(f.format.line_end));
}

// A part whose bytes grow far past its text's (every two bytes a tab's
// spaces and a line) is not held for its turn: the parts end there, and
// one pass converts the file, in the memory it always takes.
TEST(Parts, EndWhereAPartWouldHoldTooMuch) {
  std::string tabs;
  for (int i = 0; i < 300000; ++i) tabs += "\t\n";
  const Fixture f(tabs, compute_layout(80, 'P'));
  const Reach reach = parts_of(f, PartsPlan{65536, 3});
  EXPECT_EQ(reach.rest, 0);
  EXPECT_EQ(reach.bytes, "");
}

// Parts are not cut where they do not serve: a file smaller than a few of
// them, or a plan without threads.
TEST(Parts, NotForSmallFilesOrWithoutThreads) {
  const Fixture f(listing(3000, 3, false), compute_layout(80, 'P'));
  for (const PartsPlan& plan : {PartsPlan{1000, 2}, PartsPlan{1, 0}}) {
    const Reach reach = parts_of(f, plan);
    EXPECT_EQ(reach.rest, -1);
    EXPECT_EQ(reach.bytes, "");
  }
}

// The parts' bytes go to the destination itself, most of them straight
// from where they were converted: the file holds what one pass writes.
TEST(Parts, StraightIntoTheDestination) {
  const Fixture f(listing(300000, 4, true), compute_layout(80, 'P'));
  const Converted one_pass = convert(f.path, f.layout, f.format, PartsPlan{4096, 0});
  OutputStream out;
  ASSERT_EQ(open_output(out, (f.dir / "out.ps").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  append_output(out, "%!", 2);  // a start that is not a page's
  TextInput input;
  ASSERT_TRUE(open_text_input(input, f.path.c_str()));
  StreamState state{true, 0};
  const PartsPlan plan{8192, 3};
  paginate(input, f.layout, f.format, state, out, nullptr, nullptr, nullptr, &plan);
  EXPECT_TRUE(close_text_input(input));
  ASSERT_TRUE(close_output(out));
  EXPECT_EQ(testing::read_file(f.dir / "out.ps"), "%!" + one_pass.bytes);
}

// With glyphs from fonts, a part's runs of glyphs are those of one pass.
TEST(Parts, GlyphsTheSameAsOnePass) {
  const char* const kNotoMono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  if (!testing::file_exists(kNotoMono)) GTEST_SKIP() << "Noto Sans Mono is not installed";
  std::string text;
  for (int i = 0; text.size() < 400000; ++i) {
    text += "Ελληνικά και кириллица ─┼─ " + std::to_string(i) + " \xe2\x86\x92 \xe2\x88\x9a x\n";
  }
  Fixture f(text, compute_layout(60, 'P'));
  GlyphSet set;
  use_font_list(set, kNotoMono);
  look_ahead(set, std::vector<std::string>{f.path});
  close_fonts(set);
  ASSERT_FALSE(set.glyphs.empty());
  const GlyphRuns runs = postscript_glyph_runs(set);
  f.format.glyphs = &runs;
  const Converted one_pass = convert(f.path, f.layout, f.format, PartsPlan{4096, 0});
  for (const PartsPlan& plan : {PartsPlan{777, 3}, PartsPlan{65536, 2}}) {
    SCOPED_TRACE("parts of " + std::to_string(plan.part_size));
    EXPECT_TRUE(convert(f.path, f.layout, f.format, plan) == one_pass);
  }
}

}  // namespace
}  // namespace varendil
