// SPDX-License-Identifier: MIT
#include "pdf/document.h"

#include <cstdio>
#include <cstdlib>

#include "pdf/glyph_fonts.h"
#include "pdf/signature.h"
#include "pdf/text_string.h"
#include "version.h"

namespace varendil {

namespace {

// The page tree is reserved ahead: every page names it as its parent, and
// it is written last, when its kids are known.
constexpr int64_t kPageTree = 1;

// The header: the signature and the version, then a comment line of four
// bytes above 127, so that transfer tools take the file for binary.
constexpr std::string_view kVersionAndBinaryMark = "1.4\n%\xE2\xE3\xCF\xD3\n";

// `value` with up to `decimals` decimals, trailing zeros (and a bare
// point) dropped, in the C locale: the same text on every host.
std::string number_text(double value, int decimals = 4) {
  char text[64];
  int n = snprintf(text, sizeof text, "%.*f", decimals, value);
  while (n > 0 && text[n - 1] == '0') --n;
  if (n > 0 && text[n - 1] == '.') --n;
  std::string result(text, static_cast<size_t>(n));
  return result == "-0" ? "0" : result;
}

// `value` printed with `format`, then read back: the number as the
// PostScript set-up carries it.
double as_printed(const char* format, double value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  return strtod(text, nullptr);
}

std::string reference(int64_t number) { return std::to_string(number) + " 0 R"; }

// Opens the current page's content stream object on the destination: its
// length is known only once it is compressed, and goes in an object of its
// own right after the stream.
void open_page_object(PdfDocument& doc) {
  const int64_t number = begin_pdf_object(doc);
  if (doc.pages == 0) doc.first_page_object = number;
  write_pdf_bytes(doc, "<< /Length " + reference(number + 1) + " /Filter /FlateDecode >>\nstream\n");
}

// Writes what follows a page's stream of `length` bytes: its end, the
// length object and the page.
void close_page_object(PdfDocument& doc, uint64_t length) {
  write_pdf_bytes(doc, "\nendstream\nendobj\n");
  const int64_t stream = page_object_number(doc, doc.pages) - 2;
  begin_pdf_object(doc);
  write_pdf_bytes(doc, std::to_string(length) + "\nendobj\n");
  begin_pdf_object(doc);
  write_pdf_bytes(doc, "<< /Type /Page /Parent " + reference(kPageTree) + " /Contents " +
                       reference(stream) + " >>\nendobj\n");
  ++doc.pages;
}

// Writes the pages the compressor has finished, in their order, as `wait`
// says.
void write_compressed_pages(PdfDocument& doc, WaitFor wait) {
  take_finished(doc.compressor, wait, [&](const char* deflated, size_t length) {
    open_page_object(doc);
    write_pdf_bytes(doc, std::string_view(deflated, length));
    close_page_object(doc, length);
  });
}

// The sink's drain, for a page larger than the sink: every page before it
// is written, then its stream is opened and deflated onto the destination
// piece by piece as it grows. A failed write shows in the sink as well.
void drain_into_page(OutputStream& sink, const char* data, size_t length, bool) {
  PdfDocument& doc = *static_cast<PdfDocument*>(sink.drain_context);
  if (!doc.page_open) {
    write_compressed_pages(doc, WaitFor::all);
    open_page_object(doc);
    begin_content(doc.content);
    doc.page_open = true;
  }
  deflate_content(doc.content, *doc.out, data, length);
  if (sink.error == 0) sink.error = doc.out->error;
}

}  // namespace

void write_pdf_bytes(PdfDocument& doc, std::string_view bytes) {
  append_output(*doc.out, bytes.data(), bytes.size());
  doc.position += bytes.size();
}

// The next sequential object: its offset recorded, "N 0 obj" written.
int64_t begin_pdf_object(PdfDocument& doc) {
  const int64_t number = add_object(doc.objects, doc.position);
  write_pdf_bytes(doc, std::to_string(number) + " 0 obj\n");
  return number;
}

namespace {

// Every page is drawn as the PostScript stream's set-up draws it: the same
// numbers, read from the same printed texts (the font size, the line
// spacing and the drop to two decimals, the page height to six), so that both formats
// put every line at the same place. The first baseline lies 1.5 cm from
// the left and 1.5 cm plus the layout's drop (the font size, but on a
// page of one line fitted to the sheet) below the top; each line moves
// down by the line spacing (TL) before it shows (the ' or T* operator), so
// the text starts one line spacing above the first baseline. A landscape page
// is turned as the PostScript one is (moved along by the page height, a
// quarter turn counter-clockwise) and carries /Rotate 90, so that viewers
// show it upright. With glyph runs (`unit_fonts`) the text space itself is
// scaled to the font size and every font set at size 1: a run then names
// only its font, and the line spacing is given in that text space.
std::string page_start_for(const Layout& layout, bool unit_fonts) {
  constexpr double kPointsPerCm = 72 / 2.54;
  const double font_size = as_printed("%.2f", static_cast<double>(layout.font_size));
  const double line_spacing = as_printed(
      "%.2f", static_cast<double>(layout.font_size) + static_cast<double>(layout.line_gap));
  const double page_height = as_printed("%f", static_cast<double>(layout.page_height_cm));
  const double left = 1.5 * kPointsPerCm;
  const double drop = as_printed("%.2f", static_cast<double>(layout.baseline_drop));
  const double first_baseline = (page_height - 1.5) * kPointsPerCm - drop;
  const std::string courier(kPdfCourierName);
  std::string start;
  if (layout.landscape) start += "0 1 -1 0 " + number_text(page_height * kPointsPerCm) + " 0 cm\n";
  if (!unit_fonts) {
    start += "BT\n" + courier + " " + number_text(font_size) + " Tf\n";
    start += number_text(line_spacing) + " TL\n";
    start += number_text(left) + " " + number_text(first_baseline + line_spacing) + " Td\n";
  } else {
    const std::string size = number_text(font_size);
    start += "BT\n" + courier + " 1 Tf\n";
    start += size + " 0 0 " + size + " " + number_text(left) + " " +
             number_text(first_baseline + line_spacing) + " Tm\n";
    start += number_text(line_spacing / font_size, 6) + " TL\n";
  }
  return start;
}

}  // namespace

void prepare_pdf(PdfDocument& doc, const Layout& layout, int workers) {
  start_content(doc.content);
  start_compressor(doc.compressor, workers);
  start_drained_output(doc.sink, kPdfSinkSize, drain_into_page, &doc);
  reserve_objects(doc.objects, kPageTree);
  doc.layout = layout;
  doc.page_start = page_start_for(layout, false);
  doc.page_end = "ET\n";

  // The sheet upright, in whole points, as the PostScript stream asks for it.
  doc.page_attributes = "/MediaBox [0 0 " + std::to_string(layout.paper.width_pt) + " " +
                        std::to_string(layout.paper.height_pt) + "]\n";
  if (layout.landscape) doc.page_attributes += "/Rotate 90\n";
}

void prepare_pdf_glyphs(PdfDocument& doc, const GlyphSet& set) {
  doc.glyphs = &set;
  doc.page_start = page_start_for(doc.layout, true);
}

void begin_pdf(PdfDocument& doc, OutputStream& out) {
  doc.out = &out;
  write_pdf_bytes(doc, kPdfSignature);
  write_pdf_bytes(doc, kVersionAndBinaryMark);
  doc.info_number = begin_pdf_object(doc);
  write_pdf_bytes(doc, "<< /Producer " + pdf_text_string(std::string("VARENDIL ") + kVersion) +
                       " >>\nendobj\n");
  // Courier needs no embedding. WinAnsiEncoding gives it the Latin-1 and
  // Windows-1252 glyphs at the codes the paginator writes; DEL, which it
  // would show as a bullet, prints nothing, as it does on paper. Every code
  // advances one column, as it does on paper: readers give the codes
  // without a glyph (the control bytes) no width of their own.
  const int64_t font = begin_pdf_object(doc);
  std::string widths;
  for (int code = 1; code <= 255; ++code) widths += code % 16 == 0 ? "600\n" : "600 ";
  write_pdf_bytes(doc,
              "<< /Type /Font /Subtype /Type1 /BaseFont /Courier\n"
              "/Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding "
              "/Differences [127 /.notdef] >>\n"
              "/FirstChar 1 /LastChar 255 /Widths [\n" + widths + "] >>\nendobj\n");
  const std::string glyph_fonts = doc.glyphs ? write_pdf_glyph_fonts(doc, *doc.glyphs) : "";
  doc.page_attributes += "/Resources << /Font << " + std::string(kPdfCourierName) + " " +
                         reference(font) + glyph_fonts + " >> >>\n";
}

void begin_pdf_file(PdfDocument& doc, std::string_view name) {
  doc.outline.push_back(OutlineEntry{std::string(name), -1});
}

// A page that the sink holds whole goes to the compressor, and the pages
// it has finished are written; one that outgrew the sink has its stream
// open and is finished here.
void end_pdf_page(PdfDocument& doc) {
  for (auto entry = doc.outline.rbegin(); entry != doc.outline.rend() && entry->first_page < 0;
       ++entry) {
    entry->first_page = doc.pages_begun;
  }
  ++doc.pages_begun;
  if (doc.page_open) {
    flush_output(doc.sink);
    const uint64_t length = finish_content(doc.content, *doc.out);
    doc.position += length;
    close_page_object(doc, length);
    doc.page_open = false;
  } else {
    submit_page(doc.compressor, doc.sink.buffer.get(), doc.sink.used);
    doc.sink.used = 0;
    write_compressed_pages(doc, WaitFor::room);
  }
  if (doc.sink.error == 0) doc.sink.error = doc.out->error;
}

int64_t page_object_number(const PdfDocument& doc, int64_t page) {
  return doc.first_page_object + kObjectsPerPage * page + 2;
}

// The outline lists the files in their order, each opening its first page
// whole. A file that printed no page (an empty one) opens the page where
// the text after it begins, or the last page when none follows. A PDF has
// at least one page: when no file printed any, one blank page stands for
// them (the PostScript stream has none then).
void end_pdf(PdfDocument& doc) {
  if (doc.pages_begun == 0) {
    append_output(doc.sink, doc.page_start.data(), doc.page_start.size());
    append_output(doc.sink, doc.page_end.data(), doc.page_end.size());
    end_pdf_page(doc);
  }
  write_compressed_pages(doc, WaitFor::all);
  for (OutlineEntry& entry : doc.outline) {
    if (entry.first_page < 0 && doc.pages > 0) entry.first_page = doc.pages - 1;
  }

  const int64_t files = static_cast<int64_t>(doc.outline.size());
  int64_t outline_root = 0;
  if (files > 0) {
    outline_root = begin_pdf_object(doc);
    write_pdf_bytes(doc, "<< /Type /Outlines /First " + reference(outline_root + 1) + " /Last " +
                         reference(outline_root + files) + " /Count " + std::to_string(files) +
                         " >>\nendobj\n");
    for (int64_t i = 0; i < files; ++i) {
      const OutlineEntry& entry = doc.outline[static_cast<size_t>(i)];
      const int64_t number = begin_pdf_object(doc);
      std::string item = "<< /Title " + pdf_text_string(entry.title) + " /Parent " +
                         reference(outline_root);
      if (i > 0) item += " /Prev " + reference(number - 1);
      if (i + 1 < files) item += " /Next " + reference(number + 1);
      if (entry.first_page >= 0) {
        item += " /Dest [" + reference(page_object_number(doc, entry.first_page)) + " /Fit]";
      }
      write_pdf_bytes(doc, item + " >>\nendobj\n");
    }
  }

  const int64_t catalog = begin_pdf_object(doc);
  std::string catalog_text = "<< /Type /Catalog /Pages " + reference(kPageTree);
  if (files > 0) catalog_text += " /Outlines " + reference(outline_root) + " /PageMode /UseOutlines";
  write_pdf_bytes(doc, catalog_text + " >>\nendobj\n");

  place_reserved(doc.objects, kPageTree, doc.position);
  write_pdf_bytes(doc, std::to_string(kPageTree) + " 0 obj\n<< /Type /Pages /Count " +
                       std::to_string(doc.pages) + "\n" + doc.page_attributes + "/Kids [");
  std::string kids;
  for (int64_t page = 0; page < doc.pages; ++page) {
    kids += reference(page_object_number(doc, page));
    kids += page % 8 == 7 ? '\n' : ' ';
    if (kids.size() >= 4096) {
      write_pdf_bytes(doc, kids);
      kids.clear();
    }
  }
  write_pdf_bytes(doc, kids + "]\n>>\nendobj\n");

  const uint64_t xref = doc.position;
  write_xref(doc.objects, [&](const char* bytes, size_t length) {
    write_pdf_bytes(doc, std::string_view(bytes, length));
  });
  write_pdf_bytes(doc, "trailer\n<< /Size " + std::to_string(object_count(doc.objects) + 1) +
                       " /Root " + reference(catalog) + " /Info " + reference(doc.info_number) +
                       " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  release_pdf(doc);
}

void release_pdf(PdfDocument& doc) {
  stop_compressor(doc.compressor);
  end_content(doc.content);
}

}  // namespace varendil
