// SPDX-License-Identifier: MIT
// What a listing adds, as its users meet it: the paper, long lines cut or
// wrapped, page headers and line numbers, checked on the built program's
// stream with Ghostscript and, for PDF, with poppler's tools.
#include <stdlib.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varendil {
namespace {

using testing::read_file;
using testing::rendered_text;
using testing::shell_output;
using testing::spawn_varendil;
using testing::TempDir;
using testing::write_file;

// Sets an environment variable for the scope (the runs it starts inherit
// it), and puts back what was there.
struct ScopedEnv {
  std::string name;
  bool had = false;
  std::string before;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* old = getenv(n)) had = true, before = old;
    if (value) {
      setenv(n, value, 1);
    } else {
      unsetenv(n);
    }
  }
  ~ScopedEnv() {
    if (had) {
      setenv(name.c_str(), before.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

// The line of `stream` that begins with `start`, without its line end; ""
// when there is none.
std::string line_starting(const std::string& stream, const std::string& start) {
  const size_t at = stream.find("\n" + start);
  if (at == std::string::npos) return "";
  const size_t end = stream.find_first_of("\r\n", at + 1);
  return stream.substr(at + 1, end - at - 1);
}

// Ghostscript's bounding box of every page of `ps` rendered on a sheet of
// `width` x `height` points that it may not change (-dFIXEDMEDIA): what
// lies beyond the sheet is clipped, and the box then touches its edge.
std::vector<std::vector<double>> page_boxes(const std::string& ps, int width, int height) {
  std::istringstream report(shell_output(
      "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox -dDEVICEWIDTHPOINTS=" + std::to_string(width) +
      " -dDEVICEHEIGHTPOINTS=" + std::to_string(height) + " -dFIXEDMEDIA '" + ps +
      "' 2>&1 | grep '^%%HiResBoundingBox:'"));
  std::vector<std::vector<double>> boxes;
  std::string word;
  while (report >> word) {
    std::vector<double> box(4);
    report >> box[0] >> box[1] >> box[2] >> box[3];
    boxes.push_back(box);
  }
  return boxes;
}

// Whether every page's marks lie inside the sheet, none touching an edge.
void expect_on_the_sheet(const std::vector<std::vector<double>>& boxes, int width, int height) {
  for (const auto& box : boxes) {
    EXPECT_GT(box[0], 0);
    EXPECT_GT(box[1], 0);
    EXPECT_LT(box[2], width);
    EXPECT_LT(box[3], height);
  }
}

struct SheetCase {
  const char* host_name;  // as libpaper's PAPERSIZE spells it
  const char* media;      // as the stream names it
  int width, height;
};

const SheetCase kSheets[] = {
    {"a4", "A4", 595, 842},       {"a3", "A3", 842, 1191},       {"a5", "A5", 420, 595},
    {"letter", "Letter", 612, 792}, {"legal", "Legal", 612, 1008},
};

// Full lines of wide letters, two pages or more of them: a page's first
// line, its last and its right edge all show on the sheet.
std::string full_lines(int columns, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string line = "L" + std::to_string(i) + " ";
    line += std::string(static_cast<size_t>(columns) - line.size(), 'M');
    text += line + "\n";
  }
  return text;
}

// Each sheet in both orientations, chosen by the host (PAPERSIZE, as
// libpaper reads it): the stream names it in its media comments and asks
// for it, and rendered on exactly that sheet nothing is cut off.
TEST(Paper, HostSheetInBothOrientations) {
  if (!testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir dir;
  write_file(dir / "full.txt", full_lines(80, 130));
  for (const SheetCase& sheet : kSheets) {
    for (const char* orientation : {"P", "L"}) {
      SCOPED_TRACE(std::string(sheet.media) + " " + orientation);
      ScopedEnv paper("PAPERSIZE", sheet.host_name);
      const std::string ps = dir / (std::string(sheet.media) + orientation + ".ps");
      auto run = spawn_varendil({"full.txt", ps, "80", orientation}, testing::in_directory(dir));
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string stream = read_file(ps);
      const std::string size = std::to_string(sheet.width) + " " + std::to_string(sheet.height);
      EXPECT_EQ(line_starting(stream, "%%DocumentMedia:"),
                "%%DocumentMedia: " + std::string(sheet.media) + " " + size + " 0 () ()");
      EXPECT_EQ(line_starting(stream, "%%BoundingBox:"), "%%BoundingBox: 0 0 " + size);
      EXPECT_EQ(line_starting(stream, "%%BeginFeature:"),
                "%%BeginFeature: *PageSize " + std::string(sheet.media));
      EXPECT_EQ(line_starting(stream, "<< /PageSize"), "<< /PageSize [" + size + "] >> setpagedevice");
      const auto boxes = page_boxes(ps, sheet.width, sheet.height);
      EXPECT_GE(boxes.size(), 2u);
      expect_on_the_sheet(boxes, sheet.width, sheet.height);
      // Every line is there, whole and in order.
      const std::string text = rendered_text(ps);
      size_t at = 0;
      for (int i = 1; i <= 130; ++i) {
        const std::string line = full_lines(80, i).substr(full_lines(80, i - 1).size(), 80);
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
      }
    }
  }
}

// The host's paper as libpaper finds it: PAPERSIZE first, then the file
// PAPERCONF names; a paper the program has no sheet for, or none at all,
// gives A4.
TEST(Paper, HostPaperAsLibpaperFindsIt) {
  TempDir dir;
  write_file(dir / "a.txt", "text\n");
  write_file(dir / "papersize", "# the site's paper\nlegal\n");
  struct Case {
    const char* papersize;  // null: unset
    const char* paperconf;  // null: unset
    const char* media;
  };
  const std::string conf = dir / "papersize";
  const std::string missing = dir / "none";
  const Case cases[] = {
      {"Letter", nullptr, "Letter"},
      {"a5", conf.c_str(), "A5"},
      {nullptr, conf.c_str(), "Legal"},
      {"b5", nullptr, "A4"},
      {"", nullptr, "A4"},
      {nullptr, missing.c_str(), "A4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.papersize ? c.papersize : "(unset)") + " " +
                 (c.paperconf ? c.paperconf : "(unset)"));
    ScopedEnv size("PAPERSIZE", c.papersize);
    ScopedEnv file("PAPERCONF", c.paperconf);
    auto run = spawn_varendil({"a.txt", "a.ps", "80", "P"}, testing::in_directory(dir));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(line_starting(read_file(dir / "a.ps"), "%%DocumentMedia:").substr(0, 17 + strlen(c.media) + 1),
              "%%DocumentMedia: " + std::string(c.media) + " ");
  }
}

}  // namespace
}  // namespace varendil
