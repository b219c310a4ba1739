// Fuzzes the paginator: the first bytes choose the width and orientation,
// the rest is the text. The stream must keep its shape whatever the bytes,
// and equal what a plain byte-by-byte model of the conversion writes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/output_stream.h"
#include "platform/text_input.h"
#include "postscript/fragments.h"
#include "postscript/layout.h"
#include "postscript/paginator.h"
#include "postscript/paginator_model.h"

namespace varendil {
namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "paginator fuzz: %s\n", what);
  abort();
}

// The shape every stream has: CR LF line ends only; text lines that are
// "(" + escaped text + ")newline " and no wider than the width plus a tab;
// a page end only after a text line, and a set-up after every page end
// that is not the last line.
void check_shape(const std::string& stream, const Layout& layout, const PageFragments& f) {
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == '\n' && (i == 0 || stream[i - 1] != '\r')) fail("an LF without its CR");
  }
  if (stream.rfind(f.prologue + f.page_setup, 0) != 0) fail("no prologue and set-up first");
  size_t at = f.prologue.size() + f.page_setup.size();
  char previous = 'S';
  while (at < stream.size()) {
    if (stream.compare(at, f.page_end.size(), f.page_end) == 0) {
      if (previous != 'T') fail("a page end after no text line");
      at += f.page_end.size();
      previous = 'E';
      continue;
    }
    if (stream.compare(at, f.page_setup.size(), f.page_setup) == 0) {
      if (previous != 'E') fail("a set-up without a page end before it");
      at += f.page_setup.size();
      previous = 'S';
      continue;
    }
    if (previous == 'E') fail("text after a page end with no set-up");
    if (stream[at] != '(') fail("a line that is no fragment");
    size_t end = stream.find(kLineEnd, at);
    if (end == std::string::npos) fail("a text line without its end");
    long visible = 0;
    for (size_t i = at + 1; i < end; ++i) {
      char c = stream[i];
      if (c == '(' || c == ')') fail("an unescaped parenthesis");
      if (c == '\\') {
        if (stream.compare(i, kEscapedOpen.size(), kEscapedOpen) == 0) {
          i += kEscapedOpen.size() - 1;
        } else if (stream.compare(i, kEscapedClose.size(), kEscapedClose) == 0) {
          i += kEscapedClose.size() - 1;
        } else if (stream.compare(i, kEscapedBackslash.size(), kEscapedBackslash) == 0) {
          i += kEscapedBackslash.size() - 1;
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
  const std::string once(reinterpret_cast<const char*>(data + 3), size - 3);
  std::string text;
  for (int copies = 1 + (data[2] >> 1) % 64; copies > 0; --copies) text += once;

  const Layout layout = compute_layout(static_cast<int16_t>(columns), orientation);
  const PageFragments fragments = format_fragments(layout);
  MemoryFile input("in"), output("out");
  if (pwrite(input.fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    fail("pwrite");
  }
  OutputStream out;
  if (open_output(out, output.path.c_str()) != OpenOutcome::opened) fail("open_output");
  TextInput in;
  if (convert_file(input.path.c_str(), layout, fragments, in, out) != FileOutcome::converted) {
    fail("convert_file");
  }
  if (!close_output(out)) fail("close_output");
  std::string stream(static_cast<size_t>(lseek(output.fd, 0, SEEK_END)), '\0');
  if (pread(output.fd, stream.data(), stream.size(), 0) != static_cast<ssize_t>(stream.size())) {
    fail("pread");
  }
  check_shape(stream, layout, fragments);
  if (stream != model_stream(text, layout, fragments)) fail("the stream differs from the model");
  return 0;
}
