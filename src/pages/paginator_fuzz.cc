// SPDX-License-Identifier: MIT
// Fuzzes the paginator: the first bytes choose the width and orientation,
// the rest is the text, converted as two files of one run. The stream must
// keep its shape whatever the bytes, and equal what a plain byte-by-byte
// model of the conversion writes. Half the inputs are made UTF-8: their
// bytes of 240 and more stand for characters beyond ASCII, well formed or
// not, so that the sequences are as common as the bytes that shape lines.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/formats.h"
#include "io/output_stream.h"
#include "pages/layout.h"
#include "pages/paginator.h"
#include "pages/parts.h"
#include "postscript/fragments.h"
#include "testing/paginator_model.h"
#include "text/text_input.h"

namespace varendil {
namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "paginator fuzz: %s\n", what);
  abort();
}

// The shape every stream has: CR LF line ends only; the header first and
// the trailer last, with the number of pages; each page its comment (1, 2,
// ... over the stream) and set-up, at least one text line and its end;
// prologues only between pages; text lines that are "(" + escaped text +
// ")newline ", with no raw control byte, and no wider than the width plus
// a tab.
void drain_to_string(OutputStream& out, const char* data, size_t length, bool) {
  static_cast<std::string*>(out.drain_context)->append(data, length);
}

void check_shape(const std::string& stream, const Layout& layout, const PageFragments& f) {
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == '\n' && (i == 0 || stream[i - 1] != '\r')) fail("an LF without its CR");
  }
  const std::string start = f.header + f.prologue + f.document_setup;
  if (stream.rfind(start, 0) != 0) fail("no header, prologue and set-up first");
  size_t at = start.size();
  char previous = 'P';  // P outside a page, S after a set-up, T after a text line
  long pages = 0;
  for (;;) {
    if (stream.compare(at, kTrailerStart.size(), kTrailerStart) == 0) {
      if (previous != 'P') fail("a page left open before the trailer");
      const std::string trailer = trailer_text(pages);
      if (stream.compare(at, std::string::npos, trailer) != 0) fail("a wrong trailer");
      return;
    }
    if (at >= stream.size()) fail("no trailer");
    if (stream.compare(at, f.prologue.size(), f.prologue) == 0) {
      if (previous != 'P') fail("a prologue inside a page");
      at += f.prologue.size();
      continue;
    }
    if (stream.compare(at, f.page_end.size(), f.page_end) == 0) {
      if (previous != 'T') fail("a page end after no text line");
      at += f.page_end.size();
      previous = 'P';
      continue;
    }
    if (stream.compare(at, kPageCommentStart.size(), kPageCommentStart) == 0) {
      if (previous != 'P') fail("a page comment inside a page");
      char comment[kPageCommentLimit];
      const std::string expected = std::string(comment, put_page_comment(comment, ++pages));
      if (stream.compare(at, expected.size() + f.page_setup.size(), expected + f.page_setup) != 0) {
        fail("a page comment out of order or without its set-up");
      }
      at += expected.size() + f.page_setup.size();
      previous = 'S';
      continue;
    }
    if (previous == 'P') fail("text outside a page");
    if (stream[at] != '(') fail("a line that is no fragment");
    size_t end = stream.find(kLineEnd, at);
    if (end == std::string::npos) fail("a text line without its end");
    long visible = 0;
    for (size_t i = at + 1; i < end; ++i) {
      const auto c = static_cast<unsigned char>(stream[i]);
      if (c == '(' || c == ')') fail("an unescaped parenthesis");
      if (c < 32 || c == 127) fail("a raw control byte");
      if (c == '\\') {
        if (stream.compare(i, kEscapedBackslash.size(), kEscapedBackslash) == 0) {
          i += kEscapedBackslash.size() - 1;
        } else if (i + 3 < end && stream[i + 1] >= '0' && stream[i + 1] <= '3' &&
                   stream[i + 2] >= '0' && stream[i + 2] <= '7' && stream[i + 3] >= '0' &&
                   stream[i + 3] <= '7') {
          i += 3;  // an octal escape: a parenthesis or a control byte
        } else {
          fail("a lone backslash");
        }
      }
      ++visible;
    }
    if (visible > layout.columns + 7) fail("a line wider than the width and a tab");
    at = end + kLineEnd.size();
    previous = 'T';
  }
}

// What the bytes 240 to 255 stand for in an input made UTF-8: characters
// of two, three and four bytes, combining marks, a byte-order mark, and
// sequences that are cut, overlong or a surrogate.
constexpr const char* kBeyondAscii[16] = {
    "\xc3\xa9", "\xe2\x82\xac", "\xc5\x92", "\xe2\x80\x9d", "\xe2\x94\x9c", "\xe2\x94\x80",
    "\xcc\x81", "\xcc\x88", "\xef\xbb\xbf", "\xf0\x9f\x98\x80", "\xc2\x85", "\xe2\x82",
    "\xc0\xaf", "\xed\xa0\x80", "\xcc", "\xf0\x9f\x98",
};

// A format that gathers each page in a sink of its own (as PDF does to
// compress it) and carries it on to the destination when it is told the
// page has ended: the stream must be the same.
OutputStream* gathered_destination = nullptr;
void drain_to_destination(OutputStream&, const char* data, size_t length, bool) {
  append_output(*gathered_destination, data, length);
}
void gathered_page_ended(const PageFormat& format, OutputStream& sink) {
  const std::string_view end = format.page_end;
  if (sink.used < end.size() ||
      std::string_view(sink.buffer.get() + sink.used - end.size(), end.size()) != end) {
    fail("a page ended without its page end last in the sink");
  }
  flush_output(sink);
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

}  // namespace
}  // namespace varendil

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varendil;
  if (size < 3) return 0;
  int columns = 1 + ((data[0] << 8 | data[1]) % 32767);
  if (data[0] & 0x80) columns = 1 + data[1] % 160;  // mostly narrow widths, which cut
  const char orientation = (data[2] & 1) ? 'L' : 'P';
  // The text is the rest, written up to 64 times over, so that short inputs
  // also make files long enough for the bulk pass and its stops at the ends
  // of read blocks and of output room.
  std::string once(reinterpret_cast<const char*>(data + 3), size - 3);
  if (data[2] & 0x80) {
    std::string utf8;
    for (unsigned char c : once) utf8 += c >= 0xF0 ? kBeyondAscii[c - 0xF0] : std::string(1, char(c));
    once = utf8;
  }
  std::string text;
  for (int copies = 1 + (data[2] >> 1) % 64; copies > 0; --copies) text += once;

  const Layout layout = compute_layout(static_cast<int16_t>(columns), orientation);
  const PageFragments fragments = format_fragments(layout);
  const PageFormat format = postscript_format(fragments);
  MemoryFile input("in"), output("out");
  if (pwrite(input.fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    fail("pwrite");
  }
  OutputStream out;
  if (open_output(out, output.path.c_str(), kOurDocumentSignatures) != OpenOutcome::opened) fail("open_output");
  // The text twice over, as two files of one run: the second one's pages
  // number on from the first one's.
  // With bit 6 of the first byte, the second file goes through a format
  // that gathers its pages apart.
  OutputStream gathered;
  gathered_destination = &out;
  start_drained_output(gathered, 128 * 1024, drain_to_destination, nullptr);
  PageFormat gathering = format;
  gathering.sink = &gathered;
  gathering.page_ended = gathered_page_ended;
  TextInput in;
  StreamState state;
  for (int file = 0; file < 2; ++file) {
    const PageFormat& f = file == 1 && (data[0] & 0x40) ? gathering : format;
    if (convert_file(input.path.c_str(), layout, f, state, in, out) != FileOutcome::converted) {
      fail("convert_file");
    }
    flush_output(gathered);
  }
  write_trailer(out, state);
  if (!close_output(out)) fail("close_output");
  std::string stream(static_cast<size_t>(lseek(output.fd, 0, SEEK_END)), '\0');
  if (pread(output.fd, stream.data(), stream.size(), 0) != static_cast<ssize_t>(stream.size())) {
    fail("pread");
  }
  check_shape(stream, layout, fragments);
  StreamState model;
  std::string expected = model_stream(text, layout, fragments, model);
  expected += model_stream(text, layout, fragments, model);
  expected += trailer_text(model.pages);
  if (stream != expected) fail("the stream differs from the model");

  // Cut into parts of 1 to 97 bytes, converted on two threads, the text
  // gives the bytes and the cut lines of one pass.
  std::string in_parts[2];
  FileReport found[2];
  for (int threads = 0; threads < 2; ++threads) {
    OutputStream sink;
    start_drained_output(sink, 128 * 1024, drain_to_string, &in_parts[threads]);
    StreamState at{true, 5};
    const PartsPlan plan{1 + size_t{data[1]} % 97, 2 * threads};
    if (!open_text_input(in, input.path.c_str())) fail("open_text_input");
    paginate(in, layout, format, at, sink, nullptr, &found[threads], nullptr, &plan);
    flush_output(sink);
    if (!close_text_input(in)) fail("close_text_input");
  }
  if (in_parts[1] != in_parts[0] || found[1].cut_lines != found[0].cut_lines ||
      found[1].first_cut_line != found[0].first_cut_line || found[1].pages != found[0].pages) {
    fail("the text in parts differs from one pass");
  }
  return 0;
}
