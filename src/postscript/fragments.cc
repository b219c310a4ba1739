#include "postscript/fragments.h"

#include <cstdio>
#include <cstring>

namespace varendil {

namespace {

// Appends `format` printed with `value` to `text`. The values are single
// precision widened to double, printed in the C locale.
void append_number(std::string& text, const char* format, double value) {
  char line[128];
  int n = snprintf(line, sizeof line, format, value);
  text.append(line, static_cast<size_t>(n));
}

}  // namespace

PageFragments format_fragments(const Layout& layout) {
  // Spoolers recognise PostScript by its first line.
  std::string prologue = "%!PS\n";
  prologue += "/cm { 2.54 div 72 mul } def \n";
  prologue += "/newline { show currentpoint LS sub exch pop CS cm exch moveto } def \n";
  append_number(prologue, "/PH %f def \n", layout.page_height_cm);
  append_number(prologue, "/PW %f def \n\n", layout.page_width_cm);

  std::string setup = "/CS 1.5 def \n";
  append_number(setup, "/LS %.2f def \n",
                static_cast<double>(layout.font_size) + static_cast<double>(layout.line_gap));
  if (layout.landscape) {
    setup += "PH cm 0 translate\n";
    setup += "90 rotate\n";
  }
  append_number(setup, "CS cm PH 1.5 sub cm %.2f sub moveto\n", layout.font_size);
  append_number(setup, "/Courier findfont %.2f scalefont setfont \n", layout.font_size);

  return PageFragments{stream_form(prologue), stream_form(setup), std::string(kPageEnd)};
}

void write_prologue(OutputStream& out, const PageFragments& fragments) {
  append_output(out, fragments.prologue.data(), fragments.prologue.size());
}

void write_page_setup(OutputStream& out, const PageFragments& fragments) {
  append_output(out, fragments.page_setup.data(), fragments.page_setup.size());
}

void write_page_end(OutputStream& out, const PageFragments& fragments) {
  append_output(out, fragments.page_end.data(), fragments.page_end.size());
}

void write_text_line(OutputStream& out, const char* text, size_t length) {
  append_output(out, kLineStart.data(), kLineStart.size());
  append_output(out, text, length);
  append_output(out, kLineEnd.data(), kLineEnd.size());
}

}  // namespace varendil
