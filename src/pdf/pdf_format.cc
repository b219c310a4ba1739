// SPDX-License-Identifier: MIT
#include "pdf/pdf_format.h"

#include <cstring>

#include "pdf/glyph_fonts.h"

namespace varendil {

namespace {

// Fills the table at compile time: first an entry for every byte value, then the three characters
// with a meaning inside a PDF string, which overwrite the plain entries the loop gave them.
constexpr LineEscapes pdf_line_escapes() {
  LineEscapes table = {};
  auto set = [&](unsigned char c, const char* text, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i) table.of[c].bytes[i] = text[i];
    table.of[c].length = length;
  };
  for (int c = 0; c < 256; ++c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Byte 0, tab, line feed, form feed and everything from 128 up stay single plain bytes.
    const bool control = (c >= 1 && c < 32 && c != '\t' && c != '\n' && c != '\f') || c == 127;
    if (control) {
      // Always three digits, so that a digit following in the text is not read as part of the
      // escape: 27 becomes \033 and 127 becomes \177.
      const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                             static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7))};
      set(byte, octal, 4);
    } else {
      const char plain[1] = {static_cast<char>(c)};
      set(byte, plain, 1);
    }
  }
  set('(', "\\050", 4);
  set(')', "\\051", 4);
  set('\\', "\\\\", 2);
  return table;
}

// The document the format's calls work on: the format carries it as its
// context.
PdfDocument& document_of(const PageFormat& format) {
  // Casting const away is sound because pdf_format stores the address of a document it was given
  // as non-const.
  return *static_cast<PdfDocument*>(const_cast<void*>(format.context));
}

// Needs room at `at` for the whole page start, the size announced as page_start_limit; returns the
// position just after it.
char* put_pdf_page_start(const PageFormat& format, char* at, int64_t) {
  const std::string& start = document_of(format).page_start;
  memcpy(at, start.data(), start.size());
  return at + start.size();
}

void pdf_page_ended(const PageFormat& format, OutputStream&) { end_pdf_page(document_of(format)); }

void begin_pdf_document_file(const PageFormat& format, const char* path, OutputStream& destination,
                             StreamState& state) {
  PdfDocument& doc = document_of(format);
  // The header is written once per document, while begin_pdf_file runs for each input file.
  if (!state.header_written) {
    begin_pdf(doc, destination);
    state.header_written = true;
  }
  begin_pdf_file(doc, path);
}

// A document that a failed write cut short gets no end: without its
// cross-reference table and trailer no reader takes it for whole.
void end_pdf_document(const PageFormat& format, OutputStream& destination,
                      const StreamState& state) {
  PdfDocument& doc = document_of(format);
  // Both streams are checked, since either the destination or the document's own sink may have
  // failed.
  if (state.header_written && destination.error == 0 && doc.sink.error == 0) {
    end_pdf(doc);
  } else {
    release_pdf(doc);
  }
}

}  // namespace

constexpr LineEscapes kPdfLineEscapes = pdf_line_escapes();

// The format keeps pointers to the document and its sink, so the document must outlive it and stay
// in place.
PageFormat pdf_format(PdfDocument& doc) {
  PageFormat format;
  format.line_start = kPdfLineStart;
  format.line_end = kPdfLineEnd;
  format.page_end = doc.page_end;
  format.escapes = &kPdfLineEscapes;
  format.page_start_limit = doc.page_start.size();
  format.put_page_start = put_pdf_page_start;
  format.page_ended = pdf_page_ended;
  format.begin_file = begin_pdf_document_file;
  format.end_document = end_pdf_document;
  format.sink = &doc.sink;
  format.context = &doc;
  return format;
}

// The page start is measured again only after prepare_pdf_glyphs has run, so that the limit
// matches the text put_pdf_page_start will copy. The format points to `runs`, which points to
// `set`, so both must outlive its use.
void use_pdf_glyphs(PageFormat& format, PdfDocument& doc, const GlyphSet& set, GlyphRuns& runs) {
  prepare_pdf_glyphs(doc, set);
  runs = pdf_glyph_runs(set);
  format.line_start = kPdfGlyphLineStart;
  format.line_end = kPdfGlyphLineEnd;
  format.page_start_limit = doc.page_start.size();
  format.glyphs = &runs;
}

}  // namespace varendil
