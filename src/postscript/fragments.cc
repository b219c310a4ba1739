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
  PageFragments f;
  // Spoolers recognise PostScript by its first line.
  f.prologue = "%!PS\n";
  f.prologue += "/cm { 2.54 div 72 mul } def \n";
  f.prologue += "/newline { show currentpoint LS sub exch pop CS cm exch moveto } def \n";
  append_number(f.prologue, "/PH %f def \n", layout.page_height_cm);
  append_number(f.prologue, "/PW %f def \n\n", layout.page_width_cm);

  f.page_setup = "/CS 1.5 def \n";
  append_number(f.page_setup, "/LS %.2f def \n",
                static_cast<double>(layout.font_size) + static_cast<double>(layout.line_gap));
  if (layout.landscape) {
    f.page_setup += "PH cm 0 translate\n";
    f.page_setup += "90 rotate\n";
  }
  append_number(f.page_setup, "CS cm PH 1.5 sub cm %.2f sub moveto\n", layout.font_size);
  append_number(f.page_setup, "/Courier findfont %.2f scalefont setfont \n", layout.font_size);
  return f;
}

void write_prologue(OutputStream& out, const PageFragments& fragments) {
  write_output(out, fragments.prologue.data(), fragments.prologue.size());
}

void write_page_setup(OutputStream& out, const PageFragments& fragments) {
  write_output(out, fragments.page_setup.data(), fragments.page_setup.size());
}

void write_page_end(OutputStream& out) { write_output(out, "showpage \n\n", 11); }

void write_text_line(OutputStream& out, const char* text, size_t length) {
  char* line = begin_text_line(out, length);
  memcpy(line, text, length);
  end_text_line(out, line + length);
}

}  // namespace varendil
