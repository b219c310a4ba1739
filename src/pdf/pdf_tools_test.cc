// SPDX-License-Identifier: MIT
// The hand-fed document as the PDF tools read it: qpdf, mutool,
// Ghostscript, pdfinfo and pdftotext.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_test_support.h"
#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::TempDir;

TEST(PdfTools, ReadTheHandFedDocument) {
  if (!have_pdf_tools()) GTEST_SKIP() << "qpdf, mupdf-tools, poppler-utils or Ghostscript missing";
  const std::vector<HandFile> files = {
      {"a.txt", {{"first page", "it's \\050x\\051 \\\\ caf\xe9 \x80"}, {"second page"}}},
      {"empty.txt", {}},
      {"caf\xc3\xa9.txt", {{"third page"}}}};
  for (char orientation : {'P', 'L'}) {
    TempDir dir;
    const std::string path = dir / "hand.pdf";
    hand_fed_pdf(path, compute_layout(80, orientation), files);
    EXPECT_EQ(pdf_tool_complaints(path), "") << orientation;
    EXPECT_EQ(pdf_info(path, "Pages:"), "3");
    EXPECT_EQ(pdf_info(path, "Page size:"), "595 x 842 pts (A4)");
    EXPECT_EQ(pdf_info(path, "Page rot:"), orientation == 'L' ? "90" : "0");
    EXPECT_EQ(pdf_page_text(path, 1), "first page\nit's (x) \\ caf\xc3\xa9 \xe2\x82\xac\n\f");
    EXPECT_EQ(pdf_page_text(path, 3), "third page\n\f");
    EXPECT_EQ(testing::shell_output("mutool show '" + path + "' outline 2>&1"),
              "|\t\"a.txt\"\t#page=1&view=Fit\n"
              "|\t\"empty.txt\"\t#page=3&view=Fit\n"
              "|\t\"caf\xc3\xa9.txt\"\t#page=3&view=Fit\n");
  }
}

// A PDF needs a page: a document whose files printed none has one blank
// page, which the tools read as they read any other.
TEST(PdfTools, BlankPageWhenNoFilePrintedOne) {
  if (!have_pdf_tools()) GTEST_SKIP() << "qpdf, mupdf-tools, poppler-utils or Ghostscript missing";
  TempDir dir;
  const std::string path = dir / "empty.pdf";
  hand_fed_pdf(path, compute_layout(80, 'P'), {{"empty.txt", {}}});
  EXPECT_EQ(pdf_tool_complaints(path), "");
  EXPECT_EQ(pdf_info(path, "Pages:"), "1");
  EXPECT_EQ(pdf_page_text(path, 1), "\f");
}

}  // namespace
}  // namespace varendil
