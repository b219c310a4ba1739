// SPDX-License-Identifier: MIT
// Micro-benchmarks of the paginator's inner loop on several kinds of text,
// read from a file in the page cache and written to /dev/null.
#include <benchmark/benchmark.h>
#include <unistd.h>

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

// Writes `text` repeated to about 16 MB into a temporary file; returns its path.
std::string make_input(const char* name, const std::string& text) {
  std::string path = std::string("/tmp/varendil-bench-") + name + "-" + std::to_string(getpid());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  for (size_t written = 0; written < (16u << 20); written += text.size()) {
    fwrite(text.data(), 1, text.size(), f);
  }
  fclose(f);
  return path;
}

void convert(benchmark::State& state, const char* name, const std::string& text,
             int16_t columns = 80) {
  const std::string path = make_input(name, text);
  const Layout layout = compute_layout(columns, 'P');
  const PageFragments fragments = format_fragments(layout);
  const PageFormat format = postscript_format(fragments);
  TextInput input;
  size_t bytes = 0;
  for (auto _ : state) {
    OutputStream out;
    if (open_output(out, "/dev/null", kOurDocumentSignatures) != OpenOutcome::opened) abort();
    if (!open_text_input(input, path.c_str())) abort();
    StreamState stream;
    paginate(input, layout, format, stream, out);
    close_text_input(input);
    close_output(out);
    bytes += 16u << 20;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  unlink(path.c_str());
}

void OrdinaryText(benchmark::State& state) {
  convert(state, "ordinary",
          "The quick brown fox jumps over the lazy dog, and then it runs off\n"
          "into the woods where nobody can see it any more.\n"
          "\n"
          "    Indented lines of a listing are common too; they hold spaces.\n");
}
BENCHMARK(OrdinaryText);

void DenseEscapes(benchmark::State& state) {
  convert(state, "escapes",
          "\tif ((f(x) == g(y)) && (s[i] == '\\\\')) { return (a)(b)(c); }\n"
          "#define M(a, b) ((a) > (b) ? (a) : (b)) \\\n");
}
BENCHMARK(DenseEscapes);

// Source with comments and a tree beyond ASCII: about one character in six.
void Utf8Text(benchmark::State& state) {
  convert(state, "utf8",
          "    /* Résumé of the naïve café — “voilà”: 5 €. */\n"
          "    total = price(item) * count; // Übergröße, señor\n"
          "├── src/maïn.c\n"
          "│   └── été.h\n");
}
BENCHMARK(Utf8Text);

// Latin-1 text: every byte beyond ASCII is ill-formed UTF-8.
void Latin1Text(benchmark::State& state) {
  convert(state, "latin1",
          "Le caf\xe9 cr\xe8me co\xfbte 3 francs, d\xe9j\xe0 servi \xe0 la fa\xe7" "ade.\n");
}
BENCHMARK(Latin1Text);

void ShortLines(benchmark::State& state) { convert(state, "short", "a\n\n}\nx = 1;\n\n"); }
BENCHMARK(ShortLines);

// The first 16 MB of one of bench/run's corpora, converted at `columns`.
void corpus(benchmark::State& state, const char* name, int16_t columns) {
  const std::string path = std::string("bench/corpus/") + name + ".txt";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    state.SkipWithError(("no " + path + ": run bench/run first").c_str());
    return;
  }
  std::string text(16u << 20, '\0');
  text.resize(fread(text.data(), 1, text.size(), f));
  fclose(f);
  convert(state, name, text, columns);
}

// C headers, the benchmark corpus's kind of text. At 80 columns one line
// in twelve is cut; at 200 hardly any.
void Headers(benchmark::State& state) {
  corpus(state, "headers", static_cast<int16_t>(state.range(0)));
}
BENCHMARK(Headers)->Arg(80)->Arg(200);

// The headers with one character in 20 beyond ASCII.
void Utf8Headers(benchmark::State& state) { corpus(state, "utf8", 80); }
BENCHMARK(Utf8Headers);

// The headers with one byte in 4 a parenthesis or a backslash.
void EscapeHeaders(benchmark::State& state) { corpus(state, "escapes", 80); }
BENCHMARK(EscapeHeaders);

void LongLinesCut(benchmark::State& state) {
  convert(state, "long", std::string(300, 'x') + "\n" + std::string(2500, 'y') + "\n");
}
BENCHMARK(LongLinesCut);

}  // namespace
}  // namespace varendil

BENCHMARK_MAIN();
