// The stream as the printer's interpreter sees it: Ghostscript renders it,
// and the pages and the text on them are checked.
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs `command` through the shell and returns its standard output.
std::string shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0) output.append(block, n);
  pclose(pipe);
  return output;
}

// The text Ghostscript finds on the pages of `ps`, a form feed between pages.
std::string rendered_text(const std::string& ps) {
  return shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- '" + ps +
               "' 2>&1");
}

int page_count(const std::string& ps) {
  std::string out =
      shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox '" + ps + "' 2>&1 | grep -c '%%BoundingBox'");
  return atoi(out.c_str());
}

TEST(Rendering, ThreePagesWithTheLinesOfTheInput) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  // 120 lines at 80 columns in portrait: 55, 55 and 10 lines.
  std::string text;
  for (int i = 1; i <= 120; ++i) {
    text += "Line " + std::to_string(i) + " (of 120) with a \\ and\ta tab\n";
  }
  write_file(dir / "long.txt", text);
  auto run = testing::spawn_varendil({"long.txt", "long.ps", "80", "P"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(page_count(dir / "long.ps"), 3);
  std::string rendered = rendered_text(dir / "long.ps");
  EXPECT_EQ(rendered.find("Error"), std::string::npos) << rendered.substr(0, 2000);
  for (int i = 1; i <= 120; ++i) {
    std::string line = "Line " + std::to_string(i) + " (of 120) with a \\ and        a tab";
    EXPECT_NE(rendered.find(line), std::string::npos) << line;
  }
  // Lines keep their order across the pages.
  EXPECT_LT(rendered.find("Line 55 "), rendered.find("Line 56 "));
  EXPECT_LT(rendered.find("Line 110 "), rendered.find("Line 111 "));
}

TEST(Rendering, LandscapePagesAndFormFeeds) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  write_file(dir / "ff.txt", "first page\n\fdropped\nstill second\n\f\nthird\n");
  auto run = testing::spawn_varendil({"ff.txt", "ff.ps", "132", "L"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(page_count(dir / "ff.ps"), 3);
  std::string rendered = rendered_text(dir / "ff.ps");
  for (const char* line : {"first page", "still second", "third"}) {
    EXPECT_NE(rendered.find(line), std::string::npos) << line << "\n" << rendered;
  }
  EXPECT_EQ(rendered.find("dropped"), std::string::npos);  // the rest of a form feed's line
}

// A CUPS queue takes the stream as PostScript whatever the file is called:
// its filters turn it into a PDF that holds the input's text.
TEST(Rendering, CupsTakesTheStreamAsPostScript) {
  if (shell("command -v cupsfilter || ls /usr/sbin/cupsfilter 2>/dev/null").empty() ||
      shell("command -v pdftotext").empty()) {
    GTEST_SKIP() << "cupsfilter (cups) or pdftotext (poppler-utils) is not installed";
  }
  TempDir dir;
  write_file(dir / "memo.txt", "Quarterly figures (draft)\n\tTotal: 42\nC:\\DATA\\2026\n");
  auto run = testing::spawn_varendil({"memo.txt", "job.prn", "80", "P"}, testing::in_directory(dir));
  ASSERT_EQ(run.status, 0);
  std::string cupsfilter = shell("command -v cupsfilter || echo /usr/sbin/cupsfilter");
  cupsfilter.erase(cupsfilter.find_last_not_of('\n') + 1);
  std::string text = shell(cupsfilter + " -m application/pdf '" + (dir / "job.prn") +
                           "' 2>/dev/null | pdftotext - -");
  for (const char* line : {"Quarterly figures (draft)", "Total: 42", "C:\\DATA\\2026"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Random bytes at random widths and orientations: Ghostscript renders every
// stream without an error, and prints as many pages as it has page ends.
TEST(Rendering, RandomInputRendersWithoutErrors) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  std::mt19937 engine(20261222);
  auto random = [&engine] { return static_cast<unsigned>(engine()); };
  // Bytes that shape the text come often; the rest are any byte at all.
  const std::string shaping = "\n\n\n\f\t()\\\r\x1a";
  constexpr int kFiles = 240;
  struct Sample {
    std::string ps;
    int page_ends;
  };
  std::vector<Sample> samples;
  for (int i = 0; i < kFiles; ++i) {
    std::string text(random() % 6000, '\0');
    for (char& c : text) {
      unsigned pick = random() % 100;
      c = pick < 20 ? shaping[random() % shaping.size()]
          : pick < 75 ? static_cast<char>(' ' + random() % 95)
                      : static_cast<char>(random() % 256);
    }
    unsigned columns = random() % 4 == 0 ? 1 + random() % 32767 : 1 + random() % 200;
    const char* orientation = random() % 2 ? "L" : "P";
    std::string name = "r" + std::to_string(i);
    write_file(dir / (name + ".txt"), text);
    auto run = testing::spawn_varendil({name + ".txt", name + ".ps", std::to_string(columns), orientation},
                                     testing::in_directory(dir));
    ASSERT_EQ(run.status, 0) << name;
    std::string stream = read_file(dir / (name + ".ps"));
    int page_ends = 0;
    for (size_t at = 0; (at = stream.find("showpage \r\n", at)) != std::string::npos; ++at) ++page_ends;
    samples.push_back({dir / (name + ".ps"), page_ends});
  }
  // Several interpreters at once: each file is a run of its own.
  std::vector<std::string> reports(samples.size());
  std::vector<std::thread> workers;
  std::atomic<size_t> next{0};
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < samples.size();) {
        reports[i] = shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox '" + samples[i].ps + "' 2>&1");
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::string& report = reports[i];
    int pages = 0;
    for (size_t at = 0; (at = report.find("%%BoundingBox:", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(report.find("Error"), std::string::npos) << samples[i].ps << "\n" << report.substr(0, 500);
    EXPECT_EQ(pages, samples[i].page_ends) << samples[i].ps;
  }
}

}  // namespace
}  // namespace varendil
