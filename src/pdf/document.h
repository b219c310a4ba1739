// SPDX-License-Identifier: MIT
// The PDF document, written as it goes: the header and the document
// information first, then every page as it is finished (its content
// stream, the stream's length, the page), and at the end the outline, the
// catalog, the page tree, the cross-reference table and the trailer. Every
// byte of PDF that the program writes is spelled in src/pdf.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/output_stream.h"
#include "fonts/glyph_set.h"
#include "pages/layout.h"
#include "pdf/content_stream.h"
#include "pdf/object_table.h"
#include "pdf/page_compressor.h"

namespace varendil {

/// One converted file in the outline: its name and the index of the page
/// it opens (-1 while none is known).
struct OutlineEntry {
  std::string title;
  int64_t first_page = -1;
};

/// The resource name the pages give Courier.
constexpr std::string_view kPdfCourierName = "/F1";

/// A document being written, held for the run.
struct PdfDocument {
  /// The destination, from begin_pdf on.
  OutputStream* out = nullptr;
  /// Bytes written to the destination so far: the next object's offset.
  uint64_t position = 0;
  ObjectTable objects;
  /// Where a page's content gathers: its drain deflates it onto the
  /// destination, opening the page's stream object first.
  OutputStream sink;
  /// The deflater of a page larger than the sink, compressed as it grows.
  ContentStream content;
  /// Every other page is compressed whole, on the compressor's threads.
  PageCompressor compressor;
  /// The run's layout, as prepare_pdf was given it.
  Layout layout;
  /// The job's glyphs from fonts, or null when it has none.
  const GlyphSet* glyphs = nullptr;
  /// What opens and closes every page's content stream, from the Layout.
  std::string page_start;
  std::string page_end;
  /// The page tree's attributes that every page inherits: the sheet, the
  /// turn of a landscape page, the font.
  std::string page_attributes;
  int64_t info_number = 0;
  /// The number of the first page's content stream: page k's three objects
  /// follow from it, three numbers each.
  int64_t first_page_object = 0;
  /// Pages written, and pages ended (written or with the compressor).
  int64_t pages = 0;
  int64_t pages_begun = 0;
  /// The current page outgrew the sink: its stream object is open on the
  /// destination.
  bool page_open = false;
  std::vector<OutlineEntry> outline;
};

/// The first of each page's objects: the content stream; its length and
/// the page follow.
constexpr int64_t kObjectsPerPage = 3;

/// The size of the sink's buffer.
constexpr size_t kPdfSinkSize = 256 * 1024;

/// Makes the document's page set-up for `layout` (every page is drawn as
/// the PostScript stream's is), its sink, its deflater and `workers`
/// threads to compress pages on (0: none); writes nothing. Throws
/// std::bad_alloc when zlib finds no memory.
void prepare_pdf(PdfDocument& doc, const Layout& layout,
                 int workers = compressor_workers_for_host());

/// Makes the pages of the document that prepare_pdf made ready for runs of
/// the glyphs of `set` (which must outlive it; not empty): every font is
/// set at size 1 in a text space scaled to Courier's size, so that a change
/// of font is short, and begin_pdf writes the glyph fonts. Before begin_pdf.
/// Cannot fail.
void prepare_pdf_glyphs(PdfDocument& doc, const GlyphSet& set);

/// Begins the document on the destination `out`: its header, the
/// information dictionary naming VARENDIL and its version as the producer,
/// and the fonts.
void begin_pdf(PdfDocument& doc, OutputStream& out);

/// Begins the document's next object on its destination ("N 0 obj") and
/// returns its number; what follows it is the caller's, up to "endobj".
int64_t begin_pdf_object(PdfDocument& doc);

/// Writes `bytes` onto the document's destination.
void write_pdf_bytes(PdfDocument& doc, std::string_view bytes);

/// Notes that the file `name` (as the run shows it) begins: its outline
/// entry opens the next page that begins.
void begin_pdf_file(PdfDocument& doc, std::string_view name);

/// Ends the page whose content the sink holds (doc.page_start first,
/// doc.page_end last): it goes to the compressor, or, when it outgrew the
/// sink, the rest of it is deflated and its objects written; the pages the
/// compressor has finished are written.
void end_pdf_page(PdfDocument& doc);

/// The object number of the page of index `page` (from 0).
int64_t page_object_number(const PdfDocument& doc, int64_t page);

/// Ends the document: a blank page when none was written, then the
/// outline, the catalog, the page tree, the cross-reference table, the
/// trailer and "%%EOF". Only for a document whose every write so far went
/// well: a document cut short by a failure must not end like a whole one.
void end_pdf(PdfDocument& doc);

/// Stops the compressor's threads and releases zlib's state; the document
/// is not ended.
void release_pdf(PdfDocument& doc);

}  // namespace varendil
