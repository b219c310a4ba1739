// SPDX-License-Identifier: MIT
#include "testing/test_support.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "driver/formats.h"
#include "io/output_stream.h"
#include "pages/paginator.h"
#include "postscript/fragments.h"
#include "text/text_input.h"

namespace varendil::testing {

// Runs the conversion through real files: the text goes into a scratch directory, convert_file
// reads it there, and the finished stream is read back before the directory is removed on return.
// `columns` is narrowed to 16 bits, so it must fit int16_t.
std::string convert_to_stream(const std::string& text, int columns, char orientation) {
  TempDir dir;
  write_file(dir / "in.txt", text);
  Layout layout = compute_layout(static_cast<int16_t>(columns), orientation);
  PageFragments fragments = format_fragments(layout);
  OutputStream out;
  EXPECT_EQ(open_output(out, (dir / "out.ps").c_str(), kOurDocumentSignatures),
            OpenOutcome::opened);
  TextInput input;
  StreamState stream;
  EXPECT_EQ(convert_file((dir / "in.txt").c_str(), layout, postscript_format(fragments), stream,
                         input, out),
            FileOutcome::converted);
  // The trailer needs the page count that convert_file leaves in `stream`, and must be written
  // before the close.
  write_trailer(out, stream);
  EXPECT_TRUE(close_output(out));
  return read_file(dir / "out.ps");
}

// The layout is computed again from the same arguments, because tokenize recognises only fragments
// formatted for the layout that wrote the stream.
std::string convert_to_tokens(const std::string& text, int columns, char orientation) {
  const Layout layout = compute_layout(static_cast<int16_t>(columns), orientation);
  return tokenize(convert_to_stream(text, columns, orientation), layout);
}

// Walks the stream from the front, matching one whole fragment at a time and moving past it, so a
// fragment that differs by a single byte is not recognised.
std::string tokenize(const std::string& stream, const Layout& layout) {
  PageFragments fragments = format_fragments(layout);
  const std::string start = fragments.header + fragments.prologue + fragments.document_setup;
  const std::string& prologue = fragments.prologue;
  const std::string& setup = fragments.page_setup;
  const std::string page_end(kPageEnd);
  const std::string tail(kLineEnd);
  // The comment of page `n`, or the trailer of `n` pages, as written.
  auto page_comment = [](long n) {
    char comment[kPageCommentLimit];
    return std::string(comment, put_page_comment(comment, n));
  };
  // Has write_trailer itself produce the expected bytes in a scratch file, so no second copy of
  // the trailer's wording is kept here.
  auto trailer = [](long n) {
    TempDir dir;
    OutputStream out;
    EXPECT_EQ(open_output(out, (dir / "t").c_str(), kOurDocumentSignatures), OpenOutcome::opened);
    write_trailer(out, StreamState{true, n});
    EXPECT_TRUE(close_output(out));
    return read_file(dir / "t");
  };
  // The number after `prefix` at `at`, or -1.
  auto number_after = [&](size_t at, const std::string& prefix) {
    if (stream.compare(at, prefix.size(), prefix) != 0) return -1L;
    // atol gives 0 when no digits follow, so the number is only a candidate: callers rebuild the
    // full text for it and compare.
    return atol(stream.c_str() + at + prefix.size());
  };
  std::string tokens;
  size_t at = 0;
  long n;
  while (at < stream.size()) {
    if (!tokens.empty()) tokens += ' ';
    if (stream.compare(at, start.size(), start) == 0) {
      tokens += 'H';
      at += start.size();
    } else if (stream.compare(at, prologue.size(), prologue) == 0) {
      tokens += 'P';
      at += prologue.size();
    } else if ((n = number_after(at, std::string(kPageCommentStart))) >= 0 &&
               stream.compare(at, page_comment(n).size() + setup.size(), page_comment(n) + setup) == 0) {
      tokens += "S" + std::to_string(n);
      at += page_comment(n).size() + setup.size();
    } else if (stream.compare(at, page_end.size(), page_end) == 0) {
      tokens += 'E';
      at += page_end.size();
    } else if ((n = number_after(at, std::string(kTrailerStart))) >= 0 &&
               stream.compare(at, trailer(n).size(), trailer(n)) == 0) {
      tokens += "T" + std::to_string(n);
      at += trailer(n).size();
    } else if (stream[at] == '(' && stream.find(tail, at) != std::string::npos) {
      size_t close = stream.find(tail, at);
      // Keeps the first character of the line end, the closing parenthesis: with `at` 10 and
      // "(ab", `close` is 13 and the four characters "(ab)" are taken.
      tokens += stream.substr(at, close + 1 - at);
      at = close + tail.size();
    } else {
      // Nothing after an unknown spot can be aligned, so the rest is shown as it is and the walk
      // ends.
      tokens += "?" + stream.substr(at);
      break;
    }
  }
  return tokens;
}

bool have_ghostscript() { return system("gs --version >/dev/null 2>&1") == 0; }

std::string shell_output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0) output.append(block, n);
  // Waits for the command to end; its exit status is dropped, so a failure shows only in the
  // output.
  pclose(pipe);
  return output;
}

// The path stands in single quotes for the shell, so it may hold spaces but no single quote.
std::string rendered_text(const std::string& ps) {
  return shell_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- '" + ps +
                      "' 2>&1");
}

}  // namespace varendil::testing
