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

  return PageFragments{stream_form(prologue), stream_form(setup), stream_form("showpage \n\n")};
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
  char* line = begin_text_line(out, length);
  memcpy(line, text, length);
  end_text_line(out, line + length);
}

namespace {

// The glyphs of codes 128 to 255, eight to a row: Windows-1252, then
// Latin-1 with the names of ISOLatin1Encoding.
constexpr const char* kUpperGlyphs[16] = {
    "Euro .notdef quotesinglbase florin quotedblbase ellipsis dagger daggerdbl",
    "circumflex perthousand Scaron guilsinglleft OE .notdef Zcaron .notdef",
    ".notdef quoteleft quoteright quotedblleft quotedblright bullet endash emdash",
    "tilde trademark scaron guilsinglright oe .notdef zcaron Ydieresis",
    "space exclamdown cent sterling currency yen brokenbar section",
    "dieresis copyright ordfeminine guillemotleft logicalnot hyphen registered macron",
    "degree plusminus twosuperior threesuperior acute mu paragraph periodcentered",
    "cedilla onesuperior ordmasculine guillemotright onequarter onehalf threequarters questiondown",
    "Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla",
    "Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis",
    "Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply",
    "Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls",
    "agrave aacute acircumflex atilde adieresis aring ae ccedilla",
    "egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis",
    "eth ntilde ograve oacute ocircumflex otilde odieresis divide",
    "oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis",
};

}  // namespace

// The copy of Courier keeps everything but its FID and takes the new
// Encoding; defining it as Courier puts it in place of the original for
// the rest of the job. Codes 0 to 127 come from the interpreter's own
// StandardEncoding, so ASCII prints exactly as it did before.
std::string format_courier_encoding() {
  std::string text =
      "/Courier findfont dup length dict begin\n"
      "{ 1 index /FID ne { def } { pop pop } ifelse } forall\n"
      "/Encoding [ StandardEncoding 0 128 getinterval aload pop\n";
  for (const char* row : kUpperGlyphs) {
    text += '/';
    for (const char* c = row; *c; ++c) {
      text += *c;
      if (*c == ' ') text += '/';
    }
    text += '\n';
  }
  text += "] def\n";
  text += "currentdict end /Courier exch definefont pop\n";
  return text;
}

}  // namespace varendil
