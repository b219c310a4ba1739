// SPDX-License-Identifier: MIT
#include "pdf/pdf_test_support.h"

#include <zlib.h>

#include <cstdlib>

#include "driver/formats.h"
#include "io/output_stream.h"
#include "pdf/document.h"
#include "pdf/pdf_format.h"
#include "testing/test_support.h"

namespace varendil {

// Through the format's calls and its sink, as the paginator writes.
std::string hand_fed_pdf(const std::string& path, const Layout& layout,
                         const std::vector<HandFile>& files, int workers) {
  OutputStream out;
  // A file of a foreign kind at `path` may be refused here, so failures come back as marker
  // strings in angle brackets, which a caller's comparison with expected bytes shows as plain
  // text.
  if (open_output(out, path.c_str(), kOurDocumentSignatures) != OpenOutcome::opened) return "<not opened>";
  PdfDocument doc;
  prepare_pdf(doc, layout, workers < 0 ? compressor_workers_for_host() : workers);
  const PageFormat format = pdf_format(doc);
  // Page content goes to the format's sink, while begin_file and end_document are given the
  // destination stream itself.
  OutputStream& sink = *format.sink;
  StreamState state;
  for (const HandFile& file : files) {
    // Called even for a file without pages, so such a file reaches the format too.
    format.begin_file(format, file.name.c_str(), out, state);
    for (const auto& page : file.pages) {
      char* o = reserve_output(sink, format.page_start_limit);
      // The page number is raised before the call, so pages count from 1 and run on across files:
      // two files of two pages each give 1, 2, 3, 4. end_document later gets the same state.
      commit_output(sink, format.put_page_start(format, o, ++state.pages));
      for (const std::string& line : page) {
        append_output(sink, format.line_start.data(), format.line_start.size());
        append_output(sink, line.data(), line.size());
        append_output(sink, format.line_end.data(), format.line_end.size());
      }
      append_output(sink, format.page_end.data(), format.page_end.size());
      format.page_ended(format, sink);
    }
  }
  format.end_document(format, out, state);
  // The bytes are read back after the close has succeeded, so what is returned is the finished
  // file.
  if (!close_output(out)) return "<not closed>";
  return testing::read_file(path);
}

namespace {

// atoll stops at the first character that is no digit, so the number needs no end given, and
// leading zeros do no harm: "0000000017 00000 n" gives 17.
long long number_at(const std::string& text, size_t at) { return atoll(text.c_str() + at); }

std::string inflated(const std::string& data) {
  z_stream z{};
  inflateInit(&z);
  std::string text;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char block[65536];
  int result = Z_OK;
  // Z_OK means there may be more to come. Data that breaks off early ends the loop with
  // Z_BUF_ERROR once no progress is possible, and so yields the marker instead of looping forever.
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    result = inflate(&z, Z_NO_FLUSH);
    text.append(block, sizeof block - z.avail_out);
  }
  inflateEnd(&z);
  return result == Z_STREAM_END ? text : "<not a whole zlib stream>";
}

}  // namespace

// Checks from the outside in, each step using the offsets the one before it found, and returns at
// the first mismatch.
std::string check_pdf_structure(const std::string& pdf) {
  if (pdf.rfind("%PDF-1.4\n", 0) != 0) return "no header";
  const std::string eof = "\n%%EOF\n";
  if (pdf.size() < eof.size() || pdf.compare(pdf.size() - eof.size(), eof.size(), eof) != 0) {
    return "does not end in %%EOF";
  }
  const size_t startxref = pdf.rfind("startxref\n");
  if (startxref == std::string::npos) return "no startxref";
  const size_t xref = static_cast<size_t>(number_at(pdf, startxref + 10));
  if (pdf.compare(xref, 7, "xref\n0 ") != 0) return "startxref names no table";
  const long long size = number_at(pdf, xref + 7);
  const size_t trailer = pdf.find("trailer\n", xref);
  if (trailer == std::string::npos) return "no trailer";
  if (number_at(pdf, pdf.find("/Size ", trailer) + 6) != size) return "/Size is not the table's";
  // The first entry follows the line "0 N"; with N = 5 the trailer must stand exactly 100 bytes
  // further on.
  size_t entry = pdf.find('\n', xref + 7) + 1;
  if (trailer - entry != static_cast<size_t>(size) * 20) return "entries are not 20 bytes each";
  if (pdf.compare(entry, 20, "0000000000 65535 f \n") != 0) return "no free entry first";
  for (long long number = 1; number < size; ++number) {
    entry += 20;
    const std::string line = pdf.substr(entry, 20);
    // An entry is ten digits of offset, then these ten characters: generation 0, in use, and a
    // two-byte line end that keeps the width at 20.
    if (line.compare(10, 10, " 00000 n \n") != 0) return "entry " + std::to_string(number);
    const size_t offset = static_cast<size_t>(number_at(line, 0));
    const std::string head = std::to_string(number) + " 0 obj\n";
    if (pdf.compare(offset, head.size(), head) != 0) {
      return "object " + std::to_string(number) + " is not at its offset";
    }
  }
  // Every stream's data is as long as its length says: a page's in an
  // object of its own after the stream, a small stream's (a glyph's) in
  // its dictionary.
  for (size_t at = 0; (at = pdf.find("/Length ", at)) != std::string::npos; ++at) {
    const size_t data = pdf.find("stream\n", at) + 7;
    const size_t after_number = pdf.find_first_not_of("0123456789", at + 8);
    // "/Length 12 0 R" refers to object 12, whereas "/Length 240 " followed by anything else is
    // the length itself.
    if (pdf.compare(after_number, 4, " 0 R") != 0) {
      const size_t length = static_cast<size_t>(number_at(pdf, at + 8));
      if (pdf.compare(data + length, 18, "\nendstream\nendobj\n") != 0) return "a stream's /Length is wrong";
      continue;
    }
    const long long length_object = number_at(pdf, at + 8);
    // The length object must come directly after its stream. Its number is part of the search,
    // which makes a chance match within compressed data less likely.
    const size_t end = pdf.find("\nendstream\nendobj\n" + std::to_string(length_object) + " 0 obj\n", data);
    if (end == std::string::npos) return "no length object after a stream";
    // 18 is the length of the endstream and endobj lines, and 7 that of " 0 obj\n". With data at
    // 500 and end at 740, the object must hold 240.
    const size_t value = pdf.find(" 0 obj\n", end + 18) + 7;
    if (static_cast<size_t>(number_at(pdf, value)) != end - data) return "a stream's /Length is wrong";
  }
  return "";
}

std::vector<std::string> content_streams(const std::string& pdf) {
  std::vector<std::string> streams;
  // A page's stream has its length in an object of its own.
  const std::string key = " 0 R /Filter /FlateDecode >>\nstream\n";
  for (size_t at = 0; (at = pdf.find(key, at)) != std::string::npos; ++at) {
    const size_t data = at + key.size();
    const size_t end = pdf.find("\nendstream\n", data);
    // A stream that does not inflate stays in the list as the marker text, so the positions still
    // match the pages.
    streams.push_back(inflated(pdf.substr(data, end - data)));
  }
  return streams;
}

// "/Kids [3 0 R 6 0 R]" gives 3 and 6; without a /Kids array the result is empty.
std::vector<long long> page_objects(const std::string& pdf) {
  std::vector<long long> pages;
  size_t at = pdf.find("/Kids [");
  if (at == std::string::npos) return pages;
  const size_t end = pdf.find(']', at);
  for (at += 7; at < end;) {
    pages.push_back(number_at(pdf, at));
    at = pdf.find(" 0 R", at) + 4;
    while (at < end && (pdf[at] == ' ' || pdf[at] == '\n')) ++at;
  }
  return pages;
}

}  // namespace varendil

namespace varendil {

using testing::shell_output;

bool have_pdf_tools() {
  // Ghostscript is required as well, since pdf_tool_complaints runs it.
  return system("{ command -v qpdf && command -v mutool && command -v pdfinfo && "
                "command -v pdftotext && command -v gs; } >/dev/null 2>&1") == 0;
}

std::string pdf_tool_complaints(const std::string& path) {
  const std::string quoted = "'" + path + "'";
  std::string said;
  // shell_output hands back text, so the exit status is echoed into it to be searched for.
  const std::string qpdf = shell_output("qpdf --check " + quoted + " 2>&1; echo \"status $?\"");
  if (qpdf.find("status 0\n") == std::string::npos || qpdf.find("WARNING") != std::string::npos ||
      qpdf.find("No syntax or stream encoding errors found") == std::string::npos) {
    said += "qpdf: " + qpdf;
  }
  // The order of the redirections matters: the error stream goes into the pipe first, then
  // standard output is dropped, so grep sees just the messages.
  const std::string mutool = shell_output("mutool draw -q -o /dev/null " + quoted +
                                          " 2>&1 >/dev/null | grep -v '^warning: ICC support is not available$'");
  if (!mutool.empty()) said += "mutool: " + mutool;
  const std::string gs = shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage " + quoted + " 2>&1");
  if (!gs.empty()) said += "gs: " + gs;
  return said;
}

std::string pdf_info(const std::string& path, const std::string& key) {
  std::string info = shell_output("pdfinfo '" + path + "' 2>&1");
  // The leading line break ties the key to the start of a line, so the same words inside a title
  // or another value don't match.
  const size_t at = info.find("\n" + key);
  if (at == std::string::npos) return "<no " + key + ">";
  size_t from = info.find_first_not_of(' ', at + 1 + key.size());
  return info.substr(from, info.find('\n', from) - from);
}

std::string pdf_page_text(const std::string& path, int page) {
  const std::string n = std::to_string(page);
  // First and last page are the same number, which limits the output to one page; the form feed
  // pdftotext puts after a page stays in the result.
  return shell_output("pdftotext -q -layout -f " + n + " -l " + n + " '" + path + "' - 2>&1");
}

}  // namespace varendil
