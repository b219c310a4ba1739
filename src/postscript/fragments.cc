// SPDX-License-Identifier: MIT
#include "postscript/fragments.h"

#include <cstdio>
#include <cstring>

#include "postscript/glyph_fonts.h"
#include "text/characters.h"
#include "version.h"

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
  // The Document Structuring Conventions: spoolers and tools count, select
  // and n-up the pages by these comments; the first line says PostScript.
  std::string header = "%!PS-Adobe-3.0\n";
  header += std::string("%%Creator: VARENDIL ") + kVersion + "\n";
  header += "%%LanguageLevel: 2\n";
  header += "%%DocumentNeededResources: font Courier\n";
  // The sheet by its name and its upright size in points.
  const Paper& paper = layout.paper;
  const std::string size = std::to_string(paper.width_pt) + " " + std::to_string(paper.height_pt);
  header += "%%DocumentMedia: " + std::string(paper.name) + " " + size + " 0 () ()\n";
  header += "%%BoundingBox: 0 0 " + size + "\n";
  header += layout.landscape ? "%%Orientation: Landscape\n" : "%%Orientation: Portrait\n";
  header += "%%Pages: (atend)\n";
  header += "%%EndComments\n";
  header += "%%BeginProlog\n";
  // Courier with the glyphs of Windows-1252 and Latin-1, once for the
  // whole stream: every set-up finds it by its own name.
  header += format_courier_encoding();

  std::string prologue = "/cm { 2.54 div 72 mul } def \n";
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
  append_number(setup, "CS cm PH 1.5 sub cm %.2f sub moveto\n", layout.baseline_drop);
  append_number(setup, "/Courier findfont %.2f scalefont setfont \n", layout.font_size);

  // The sheet asked for, so that a device that defaults to another size
  // prints the whole page; a device without it goes on with its own
  // (stopped).
  std::string document_setup = "%%EndProlog\n";
  document_setup += "%%BeginSetup\n";
  document_setup += "[{\n";
  document_setup += "%%BeginFeature: *PageSize " + std::string(paper.name) + "\n";
  document_setup += "<< /PageSize [" + size + "] >> setpagedevice\n";
  document_setup += "%%EndFeature\n";
  document_setup += "} stopped cleartomark\n";
  document_setup += "%%EndSetup\n";

  return PageFragments{stream_form(header), stream_form(prologue), stream_form(document_setup),
                       stream_form(setup), std::string(kPageEnd)};
}

void write_prologue(OutputStream& out, const PageFragments& fragments, StreamState& state) {
  if (!state.header_written) {
    append_output(out, fragments.header.data(), fragments.header.size());
    if (fragments.glyphs != nullptr) write_glyph_fonts(out, *fragments.glyphs, fragments.glyph_size);
    append_output(out, fragments.prologue.data(), fragments.prologue.size());
    append_output(out, fragments.document_setup.data(), fragments.document_setup.size());
    state.header_written = true;
    return;
  }
  append_output(out, fragments.prologue.data(), fragments.prologue.size());
}

char* put_page_start(const PageFragments& fragments, char* to, int64_t number) {
  to = put_page_comment(to, number);
  memcpy(to, fragments.page_setup.data(), fragments.page_setup.size());
  return to + fragments.page_setup.size();
}

std::string trailer_text(int64_t pages) {
  return std::string(kTrailerStart) + stream_form(std::to_string(pages) + "\n%%EOF\n");
}

void write_trailer(OutputStream& out, const StreamState& state) {
  if (!state.header_written) return;
  const std::string trailer = trailer_text(state.pages);
  append_output(out, trailer.data(), trailer.size());
}

// The copy of Courier keeps everything but its FID and takes the new
// Encoding; defining it as Courier puts it in place of the original for
// the rest of the job. Codes 0 to 127 come from the interpreter's own
// StandardEncoding, so ASCII prints exactly as it did before.
std::string format_courier_encoding() {
  std::string text =
      "/Courier findfont dup length dict begin\n"
      "{ 1 index /FID ne { def } { pop pop } ifelse } forall\n"
      "/Encoding [ StandardEncoding 0 128 getinterval aload pop\n";
  // Eight names to a line.
  for (size_t i = 0; i < 128; ++i) {
    text += '/';
    text += kUpperBytes[i].glyph;
    text += i % 8 == 7 ? '\n' : ' ';
  }
  text += "] def\n";
  text += "currentdict end /Courier exch definefont pop\n";
  return text;
}

namespace {

constexpr LineEscapes line_escapes() {
  LineEscapes table = {};
  auto set = [&](unsigned char c, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) table.of[c].bytes[i] = text[i];
    table.of[c].length = static_cast<uint8_t>(text.size());
  };
  for (int c = 0; c < 256; ++c) {
    const char byte[1] = {static_cast<char>(c)};
    set(static_cast<unsigned char>(c), std::string_view(byte, 1));
  }
  set('(', kEscapedOpen);
  set(')', kEscapedClose);
  set('\\', kEscapedBackslash);
  for (int c = 0; c < 256; ++c) {
    if (is_escaped_control(static_cast<unsigned char>(c))) {
      const std::array<char, 4> octal = octal_escape(static_cast<unsigned char>(c));
      set(static_cast<unsigned char>(c), std::string_view(octal.data(), octal.size()));
    }
  }
  return table;
}

const PageFragments& fragments_of(const PageFormat& format) {
  return *static_cast<const PageFragments*>(format.context);
}

char* put_postscript_page_start(const PageFormat& format, char* at, int64_t number) {
  return put_page_start(fragments_of(format), at, number);
}

void begin_postscript_file(const PageFormat& format, const char*, OutputStream& destination,
                           StreamState& state) {
  write_prologue(destination, fragments_of(format), state);
}

void end_postscript_document(const PageFormat&, OutputStream& destination,
                             const StreamState& state) {
  write_trailer(destination, state);
}

}  // namespace

constexpr LineEscapes kLineEscapes = line_escapes();

PageFormat postscript_format(const PageFragments& fragments) {
  PageFormat format;
  format.line_start = kLineStart;
  format.line_end = kLineEnd;
  format.page_end = fragments.page_end;
  format.escapes = &kLineEscapes;
  format.page_start_limit = kPageCommentLimit + fragments.page_setup.size();
  format.put_page_start = put_postscript_page_start;
  format.begin_file = begin_postscript_file;
  format.end_document = end_postscript_document;
  format.context = &fragments;
  return format;
}

}  // namespace varendil
