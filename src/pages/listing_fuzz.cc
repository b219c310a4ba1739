// SPDX-License-Identifier: MIT
// Fuzzes the listing's lines: the first bytes choose the width, the
// orientation and which of --wrap, --line-numbers and --header are on, the
// rest is the text. Whatever the bytes, a header's page count is the pages
// the file then prints, a wrapped file cuts no line, every page of the
// stream has its comment, and the stream keeps its CR LF line ends.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/formats.h"
#include "io/output_stream.h"
#include "pages/layout.h"
#include "pages/paginator.h"
#include "postscript/fragments.h"
#include "text/text_input.h"

namespace varendil {
namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "listing fuzz: %s\n", what);
  abort();
}

// A file of its own in memory, named by a path that open() accepts.
struct MemoryFile {
  int fd;
  std::string path;
  explicit MemoryFile(const char* name) : fd(memfd_create(name, 0)) {
    if (fd < 0) fail("memfd_create");
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemoryFile() { close(fd); }
};

// How often `what` stands in `text`.
long count_of(const std::string& text, const std::string& what) {
  long n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

}  // namespace
}  // namespace varendil

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varendil;
  if (size < 3) return 0;
  int columns = 1 + ((data[0] << 8 | data[1]) % 32767);
  if (data[0] & 0x80) columns = 1 + data[1] % 100;  // mostly narrow widths, which wrap
  const char orientation = (data[2] & 1) ? 'L' : 'P';
  const Listing listing{(data[2] & 2) != 0, (data[2] & 4) != 0, (data[2] & 8) != 0};
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  for (int copies = (data[2] >> 4); copies > 0; --copies) text += text.substr(0, 4096);

  Layout layout = compute_layout(static_cast<int16_t>(columns), orientation, kA4, listing);
  // Small pages too, where a header takes most of the page.
  if (data[1] & 0x80) {
    layout.lines_per_page = static_cast<int16_t>(data[1] & 7);
    if (listing.header) layout.header_lines = static_cast<int16_t>(header_lines_for(layout.lines_per_page));
  }
  const PageFragments fragments = format_fragments(layout);
  const PageFormat format = postscript_format(fragments);
  MemoryFile input("in"), output("out");
  if (pwrite(input.fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    fail("pwrite");
  }
  TextInput in;
  if (!open_text_input(in, input.path.c_str())) fail("open_text_input");
  const int64_t counted = count_pages(in, layout);
  close_text_input(in);

  OutputStream out;
  if (open_output(out, output.path.c_str(), kOurDocumentSignatures) != OpenOutcome::opened) {
    fail("open_output");
  }
  StreamState state;
  FileReport report;
  if (convert_file(input.path.c_str(), layout, format, state, in, out, "name (1)", &report) !=
      FileOutcome::converted) {
    fail("convert_file");
  }
  write_trailer(out, state);
  if (!close_output(out)) fail("close_output");
  std::string stream(static_cast<size_t>(lseek(output.fd, 0, SEEK_END)), '\0');
  if (pread(output.fd, stream.data(), stream.size(), 0) != static_cast<ssize_t>(stream.size())) {
    fail("pread");
  }
  if (report.pages != counted) fail("the page count differs from the pages printed");
  if (state.pages != report.pages) fail("the file's pages are not the stream's");
  if (count_of(stream, "\r\n%%Page: ") != report.pages) fail("a page without its comment");
  // Where the line holds "Page n of m" whole, every page shows its m.
  if (listing.header && layout.header_lines > 0 && columns >= 40 &&
      count_of(stream, " of " + std::to_string(counted) + ")newline") < report.pages) {
    fail("a page without its header");
  }
  if (listing.wrap && report.cut_lines != 0) fail("a wrapped file cut a line");
  if ((report.cut_lines == 0) != (report.first_cut_line == 0)) fail("a cut without its line");
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == '\n' && (i == 0 || stream[i - 1] != '\r')) fail("an LF without its CR");
  }
  return 0;
}
