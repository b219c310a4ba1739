// SPDX-License-Identifier: MIT
// The document writer fed by hand, page by page, as the paginator feeds
// it: the file's structure is checked byte by byte here, and the PDF
// tools read it in pdf_tools_test.cc.
#include "pdf/document.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/formats.h"
#include "pdf/pdf_format.h"
#include "pdf/pdf_test_support.h"
#include "testing/test_support.h"
#include "version.h"

namespace varendil {
namespace {

using testing::TempDir;

// The number after `key` in `text` from `from` on, or -1.
long long number_after(const std::string& text, const std::string& key, size_t from = 0) {
  const size_t at = text.find(key, from);
  if (at == std::string::npos) return -1;
  return atoll(text.c_str() + at + key.size());
}

TEST(PdfDocument, EveryXrefEntryPointsAtItsObject) {
  const std::vector<HandFile> one_page = {{"a.txt", {{"hello"}}}};
  const std::vector<HandFile> three_files = {
      {"a.txt", {{"one", "two"}, {"three"}}}, {"empty.txt", {}}, {"b.txt", {{"x"}}}};
  const struct {
    const char* what;
    std::vector<HandFile> files;
    char orientation;
  } cases[] = {
      {"an empty file", {{"empty.txt", {}}}, 'P'},
      {"one page", one_page, 'P'},
      {"three files", three_files, 'P'},
      {"three files in landscape", three_files, 'L'},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string pdf = hand_fed_pdf(dir / "hand.pdf", compute_layout(80, c.orientation), c.files);
    EXPECT_EQ(check_pdf_structure(pdf), "") << c.what;
  }
  // A run that converted no file writes nothing at all.
  TempDir dir;
  EXPECT_EQ(hand_fed_pdf(dir / "none.pdf", compute_layout(80, 'P'), {}), "");
}

TEST(PdfDocument, BinaryHeaderAndNoDateNorIdentifier) {
  TempDir dir;
  const std::vector<HandFile> files = {{"a.txt", {{"hello"}}}};
  const std::string pdf = hand_fed_pdf(dir / "a.pdf", compute_layout(80, 'P'), files);
  ASSERT_GE(pdf.size(), 15u);
  EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.4\n%");
  for (size_t i = 10; i < 14; ++i) EXPECT_GT(static_cast<unsigned char>(pdf[i]), 127) << i;
  EXPECT_EQ(pdf[14], '\n');
  EXPECT_NE(pdf.find("/Producer (VARENDIL " + std::string(kVersion) + ")"), std::string::npos);
  EXPECT_EQ(pdf.find("Date"), std::string::npos);
  EXPECT_EQ(pdf.find("/ID"), std::string::npos);
  // Outside the compressed streams every line ends in LF alone.
  std::string outside = pdf;
  for (size_t at = 0; (at = outside.find(">>\nstream\n", at)) != std::string::npos;) {
    at += 10;
    outside.erase(at, outside.find("\nendstream", at) - at);
  }
  EXPECT_EQ(outside.find('\r'), std::string::npos) << "a line end was translated";
  EXPECT_EQ(hand_fed_pdf(dir / "b.pdf", compute_layout(80, 'P'), files), pdf);
}

// A page far larger than the content buffer is deflated piece by piece
// into one stream whose length object says its size, and it inflates to
// exactly the page's text between its set-up and its end.
TEST(PdfDocument, LargePageDeflatedAsItGrows) {
  TempDir dir;
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) lines.push_back("line " + std::to_string(i) + " \\050x\\051");
  const std::vector<HandFile> files = {{"big.txt", {lines}}};
  const Layout layout = compute_layout(80, 'P');
  const std::string pdf = hand_fed_pdf(dir / "big.pdf", layout, files);
  ASSERT_EQ(check_pdf_structure(pdf), "");
  const std::vector<std::string> streams = content_streams(pdf);
  ASSERT_EQ(streams.size(), 1u);
  std::string expected;
  for (const std::string& line : lines) expected += "(" + line + ")'\n";
  const std::string& page = streams[0];
  ASSERT_GT(page.size(), expected.size());
  EXPECT_EQ(page.substr(0, 3), "BT\n");
  EXPECT_NE(page.find(expected), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 3), "ET\n");
}

// Pages compressed on threads come out in their order and as the same
// bytes as pages compressed one after the other, also around a page too
// large for the sink, which is deflated as it grows.
TEST(PdfDocument, SameBytesWhateverTheThreads) {
  std::vector<std::vector<std::string>> pages;
  for (int p = 0; p < 300; ++p) {
    std::vector<std::string> page;
    for (int l = 0; l < 55; ++l) page.push_back("page " + std::to_string(p) + " line " + std::to_string(l));
    pages.push_back(page);
  }
  pages[150] = std::vector<std::string>(30000, "a line of the large page, repeated");
  const std::vector<HandFile> files = {{"a.txt", pages}, {"b.txt", {{"last"}}}};
  TempDir dir;
  const Layout layout = compute_layout(80, 'P');
  const std::string alone = hand_fed_pdf(dir / "0.pdf", layout, files, 0);
  ASSERT_EQ(check_pdf_structure(alone), "");
  EXPECT_EQ(content_streams(alone).size(), 301u);
  EXPECT_EQ(content_streams(alone)[299].find("(page 298 line 0)'"), std::string::npos);
  EXPECT_NE(content_streams(alone)[298].find("(page 298 line 0)'"), std::string::npos);
  for (int workers : {1, 3}) {
    EXPECT_EQ(hand_fed_pdf(dir / (std::to_string(workers) + ".pdf"), layout, files, workers) == alone,
              true)
        << workers << " workers";
  }
}

// The set-up of both orientations: the PostScript stream's font size and
// line spacing, its first baseline one spacing below the text's start, and
// in landscape its turn; the landscape page stands upright by /Rotate.
TEST(PdfDocument, PageSetUpAsThePostScriptStreamHasIt) {
  TempDir dir;
  const std::vector<HandFile> files = {{"a.txt", {{"x"}}}};
  const std::string portrait = hand_fed_pdf(dir / "p.pdf", compute_layout(80, 'P'), files);
  EXPECT_EQ(content_streams(portrait).at(0),
            "BT\n/F1 10.87 Tf\n13.59 TL\n42.5197 802.0901 Td\n(x)'\nET\n");
  EXPECT_NE(portrait.find("/MediaBox [0 0 595 842]"), std::string::npos);
  EXPECT_EQ(portrait.find("/Rotate"), std::string::npos);
  const std::string landscape = hand_fed_pdf(dir / "l.pdf", compute_layout(80, 'L'), files);
  EXPECT_EQ(content_streams(landscape).at(0),
            "0 1 -1 0 595.2756 0 cm\nBT\n/F1 15.61 Tf\n19.52 TL\n42.5197 556.6659 Td\n(x)'\nET\n");
  EXPECT_NE(landscape.find("/MediaBox [0 0 595 842]\n/Rotate 90"), std::string::npos);
}

// One entry per file in its order, each opening its first page; an empty
// file's entry opens the page where the text after it begins, or the last
// page at the end.
TEST(PdfDocument, OutlineEntryPerFileOpeningItsFirstPage) {
  TempDir dir;
  const std::vector<HandFile> files = {{"a.txt", {{"1"}, {"2"}}},
                                       {"empty.txt", {}},
                                       {"caf\xc3\xa9.txt", {{"3"}}},
                                       {"last-empty.txt", {}}};
  const std::string pdf = hand_fed_pdf(dir / "o.pdf", compute_layout(80, 'P'), files);
  ASSERT_EQ(check_pdf_structure(pdf), "");
  EXPECT_NE(pdf.find("/PageMode /UseOutlines"), std::string::npos);
  const std::vector<long long> pages = page_objects(pdf);
  ASSERT_EQ(pages.size(), 3u);
  const struct {
    const char* title;
    long long page;
  } entries[] = {{"(a.txt)", pages[0]},
                 {"(empty.txt)", pages[2]},
                 {"<FEFF00630061006600E9002E007400780074>", pages[2]},
                 {"(last-empty.txt)", pages[2]}};
  size_t at = pdf.find("/Type /Outlines");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(number_after(pdf, "/Count ", at), 4);
  for (const auto& entry : entries) {
    at = pdf.find(std::string("/Title ") + entry.title, at);
    ASSERT_NE(at, std::string::npos) << entry.title;
    EXPECT_EQ(number_after(pdf, "/Dest [", at), entry.page) << entry.title;
  }
}

// After a failed write the document gets no end: no page tree, table or
// trailer follows what was written, so nothing takes it for whole.
TEST(PdfDocument, NoEndAfterAFailedWrite) {
  TempDir dir;
  OutputStream out;
  ASSERT_EQ(open_output(out, (dir / "cut.pdf").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
  PdfDocument doc;
  prepare_pdf(doc, compute_layout(80, 'P'));
  const PageFormat format = pdf_format(doc);
  StreamState state;
  format.begin_file(format, "a.txt", out, state);
  append_output(*format.sink, doc.page_start.data(), doc.page_start.size());
  append_output(*format.sink, "(x)'\nET\n", 8);
  format.page_ended(format, *format.sink);
  const uint64_t written = doc.position;
  out.error = EIO;  // as the host's write leaves it when it fails
  format.end_document(format, out, state);
  EXPECT_EQ(doc.position, written);
  EXPECT_EQ(std::string(out.buffer.get(), out.used).find("trailer"), std::string::npos);
  close_output(out);
}

}  // namespace
}  // namespace varendil
