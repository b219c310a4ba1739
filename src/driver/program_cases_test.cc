// SPDX-License-Identifier: MIT
// The built program run as its users run it, the same on every host: one
// table of cases where the hosts differ only in their line end on the
// console (host_lines), the spelling of paths (host_path), the null device
// and the system's texts. What only one host has is in program_test.cc
// (POSIX) and program_windows_test.cc.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/layout.h"
#include "testing/test_support.h"
#include "version.h"

namespace varendil {
namespace {

using testing::file_exists;
using testing::host_lines;
using testing::host_path;
using testing::in_directory;
using testing::kBanner;
using testing::kNullDevice;
using testing::make_directory;
using testing::read_file;
using testing::RunOptions;
using testing::spawn_varendil;
using testing::TempDir;
using testing::tokenize;
using testing::write_file;

// The stream of one short file, byte for byte, on every host.
TEST(Program, HelloIsByteExact) {
  TempDir dir;
  write_file(dir / "hello.txt", "Hello\n");
  auto run = spawn_varendil({"hello.txt", "hello.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + host_lines("   Printing and converting hello.txt to hello.ps\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir / "hello.ps"),
            "%!PS-Adobe-3.0\r\n"
            "%%Creator: VARENDIL " + std::string(kVersion) + "\r\n"
            "%%LanguageLevel: 2\r\n"
            "%%DocumentNeededResources: font Courier\r\n"
            "%%DocumentMedia: A4 595 842 0 () ()\r\n"
            "%%BoundingBox: 0 0 595 842\r\n"
            "%%Orientation: Portrait\r\n"
            "%%Pages: (atend)\r\n"
            "%%EndComments\r\n"
            "%%BeginProlog\r\n"
            "/Courier findfont dup length dict begin\r\n"
            "{ 1 index /FID ne { def } { pop pop } ifelse } forall\r\n"
            "/Encoding [ StandardEncoding 0 128 getinterval aload pop\r\n"
            "/Euro /.notdef /quotesinglbase /florin /quotedblbase /ellipsis /dagger /daggerdbl\r\n"
            "/circumflex /perthousand /Scaron /guilsinglleft /OE /.notdef /Zcaron /.notdef\r\n"
            "/.notdef /quoteleft /quoteright /quotedblleft /quotedblright /bullet /endash /emdash\r\n"
            "/tilde /trademark /scaron /guilsinglright /oe /.notdef /zcaron /Ydieresis\r\n"
            "/space /exclamdown /cent /sterling /currency /yen /brokenbar /section\r\n"
            "/dieresis /copyright /ordfeminine /guillemotleft /logicalnot /hyphen /registered /macron\r\n"
            "/degree /plusminus /twosuperior /threesuperior /acute /mu /paragraph /periodcentered\r\n"
            "/cedilla /onesuperior /ordmasculine /guillemotright /onequarter /onehalf /threequarters /questiondown\r\n"
            "/Agrave /Aacute /Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla\r\n"
            "/Egrave /Eacute /Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis\r\n"
            "/Eth /Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis /multiply\r\n"
            "/Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn /germandbls\r\n"
            "/agrave /aacute /acircumflex /atilde /adieresis /aring /ae /ccedilla\r\n"
            "/egrave /eacute /ecircumflex /edieresis /igrave /iacute /icircumflex /idieresis\r\n"
            "/eth /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide\r\n"
            "/oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn /ydieresis\r\n"
            "] def\r\n"
            "currentdict end /Courier exch definefont pop\r\n"
            "/cm { 2.54 div 72 mul } def \r\n"
            "/newline { show currentpoint LS sub exch pop CS cm exch moveto } def \r\n"
            "/PH 29.700001 def \r\n"
            "/PW 21.000000 def \r\n"
            "\r\n"
            "%%EndProlog\r\n"
            "%%BeginSetup\r\n"
            "[{\r\n"
            "%%BeginFeature: *PageSize A4\r\n"
            "<< /PageSize [595 842] >> setpagedevice\r\n"
            "%%EndFeature\r\n"
            "} stopped cleartomark\r\n"
            "%%EndSetup\r\n"
            "%%Page: 1 1\r\n"
            "/CS 1.5 def \r\n"
            "/LS 13.59 def \r\n"
            "CS cm PH 1.5 sub cm 10.87 sub moveto\r\n"
            "/Courier findfont 10.87 scalefont setfont \r\n"
            "(Hello)newline \r\n"
            "showpage \r\n"
            "\r\n"
            "%%Trailer\r\n"
            "%%Pages: 1\r\n"
            "%%EOF\r\n");
}

TEST(Program, WidthAndOrientationTexts) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  struct {
    const char* width;
    const char* orientation;
    int columns;
    bool landscape;
  } cases[] = {
      {"  80 columns", "P", 80, false}, {"132", " landscape", 132, true},
      {"40", "1 L", 40, true},          {"40", "x", 40, false},
      {"40", "", 40, false},            {"+7", "portrait", 7, false},
  };
  for (const auto& c : cases) {
    auto run = spawn_varendil({"a.txt", "a.ps", c.width, c.orientation}, in_directory(dir));
    EXPECT_EQ(run.status, 0) << c.width;
    Layout layout = compute_layout(static_cast<int16_t>(c.columns), c.landscape ? 'L' : 'P');
    EXPECT_EQ(tokenize(read_file(dir / "a.ps"), layout), "H S1 (a) E T1") << c.width << c.orientation;
  }
}

// Each failure of the run: its message, where the message goes, the status,
// and what became of the destination. Paths are spelled with "/" and lines
// end in "\n" here; each host reads them in its own spelling.
TEST(Program, FailuresOfTheRun) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  write_file(dir / "notes.txt", "precious\r\n");
  write_file(dir / "only.ps", "%!PS\r\nthe only match\r\n");
  const std::string too_long(300, 'n');
  const std::string banner = testing::kBannerText + "\n";
  enum Hosts { every_host, posix_only };
  struct Failure {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    const char* destination;  // checked when set
    const char* left_as;      // its content afterwards, or "<missing>"
    // The error stream holds the system's own text: POSIX's as given, the
    // other hosts' as one line of their own.
    bool system_text = false;
    Hosts hosts = every_host;
  } failures[] = {
      {{"nothing*", "out.ps", "80", "P"}, 254, banner + "** ERROR : File(s) not found.\n", "",
       "out.ps", ""},
      {{"missing-dir/*.txt", "out.ps", "80", "P"}, 254, banner + "** ERROR : File(s) not found.\n",
       "", "out.ps", ""},
      {{"a.txt", "no/dir/out.ps", "80", "P"}, 254,
       banner + "** ERROR : Unable to open output file 'no/dir/out.ps'.\n",
       "\n          : No such file or directory\n", nullptr, nullptr, true},
      {{"a.txt", ".", "80", "P"}, 254, banner + "** ERROR : Unable to open output file '.'.\n",
       "\n          : Is a directory\n", nullptr, nullptr, true},
      {{"a.txt", "notes.txt", "80", "P"}, 254,
       banner + "** ERROR : Unable to open output file 'notes.txt'.\n",
       "\n          : It exists and holds neither PostScript nor PDF; it was left unchanged\n", "notes.txt",
       "precious\r\n"},
      {{"a.txt", "/dev/full", "80", "P"}, 254,
       banner + "   Printing and converting a.txt to /dev/full\n"
                 "** ERROR : Unable to close output file.\n",
       "\n          : No space left on device\n", nullptr, nullptr, false, posix_only},
      {{"a.txt", "w0.ps", "0", "P"}, 255,
       banner + "** ERROR : Width '0' is not a number of columns from 1 to 32767.\n", "", "w0.ps",
       ""},
      {{"a.txt", "w1.ps", "32768", "P"}, 255,
       banner + "** ERROR : Width '32768' is not a number of columns from 1 to 32767.\n", "",
       "w1.ps", ""},
      {{"a.txt", "w2.ps", "-80", "P"}, 255,
       banner + "** ERROR : Width '-80' is not a number of columns from 1 to 32767.\n", "",
       "w2.ps", ""},
      {{"a.txt", "w3.ps", "wide", "P"}, 255,
       banner + "** ERROR : Width 'wide' is not a number of columns from 1 to 32767.\n", "",
       "w3.ps", ""},
      {{"a.txt", "w4.ps", "70000", "P"}, 255,
       banner + "** ERROR : Width '70000' is not a number of columns from 1 to 32767.\n", "",
       "w4.ps", ""},
      // A wrong option ends the run before anything is opened; a stream
      // meant for standard output keeps the message out of it.
      {{"--colour", "a.txt", "o1.ps", "80", "P"}, 255,
       banner + "** ERROR : Unknown option '--colour'; varendil --help lists the options.\n", "",
       "o1.ps", "<missing>"},
      {{"--help=all", "a.txt", "-", "80", "P"}, 255, "",
       banner + "** ERROR : Option '--help' takes no value.\n", nullptr, nullptr},
      // The only match is the destination: no file to convert was found.
      {{"only.ps", "only.ps", "80", "P"}, 254,
       banner + "   Skipping only.ps: it is the destination\n** ERROR : File(s) not found.\n", "",
       "only.ps", "%!PS\r\nthe only match\r\n"},
      // A search that failed says why (Wine's search takes a name too long
      // for one that is not there).
      {{too_long, "o3.ps", "80", "P"}, 254, banner + "** ERROR : File(s) not found.\n",
       "\n          : File name too long\n", "o3.ps", "", false, posix_only},
      // -- ends the options: what follows is the pattern.
      {{"--", "--colour*", "o2.ps", "80", "P"}, 254, banner + "** ERROR : File(s) not found.\n",
       "", "o2.ps", ""},
  };
  for (const Failure& f : failures) {
#ifdef _WIN32
    if (f.hosts == posix_only) continue;
#endif
    std::vector<std::string> args;
    for (const std::string& arg : f.args) args.push_back(host_path(arg));
    auto run = spawn_varendil(args, in_directory(dir));
    EXPECT_EQ(run.status, f.status) << f.args[0] << " " << f.args[1] << " " << f.args[2];
    EXPECT_EQ(run.out, host_lines(host_path(f.out)));
#ifdef _WIN32
    if (f.system_text) {
      // The system's own text, in one line.
      const std::string start = host_lines("\n          : ");
      ASSERT_EQ(run.err.rfind(start, 0), 0u) << run.err;
      const std::string text = run.err.substr(start.size());
      ASSERT_GE(text.size(), 3u);
      EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
      EXPECT_NE(text, "Unknown error\r\n");
      continue;
    }
#endif
    EXPECT_EQ(run.err, host_lines(f.err));
    if (f.destination) {
      EXPECT_EQ(read_file(dir / f.destination), f.left_as) << f.destination;
    }
  }
}

TEST(Program, MissingParametersWithoutATerminal) {
  TempDir dir;
  write_file(dir / "a.txt", "a\n");
  const std::string message = host_lines(
      "** ERROR : No terminal to ask for the parameters; give all four on the command line:\n"
      "           varendil PATTERN DESTINATION WIDTH ORIENTATION\n");
  auto none = spawn_varendil({}, in_directory(dir));
  EXPECT_EQ(none.status, 255);
  EXPECT_EQ(none.out, kBanner + message);
  auto one = spawn_varendil({"a.txt"}, in_directory(dir));
  EXPECT_EQ(one.status, 255);
  EXPECT_EQ(one.out, kBanner + message);
  EXPECT_FALSE(file_exists(dir / "out.ps"));
  // The destination is opened before the width is asked for.
  auto two = spawn_varendil({"a.txt", "two.ps"}, in_directory(dir));
  EXPECT_EQ(two.status, 255);
  EXPECT_EQ(two.out, kBanner + message);
  EXPECT_EQ(read_file(dir / "two.ps"), "");
  auto three = spawn_varendil({"a.txt", "three.ps", "80"}, in_directory(dir));
  EXPECT_EQ(three.status, 255);
  EXPECT_EQ(read_file(dir / "three.ps"), "");
}

// An existing PostScript file is replaced, also by a shorter stream.
TEST(Program, ExistingPostScriptIsReplaced) {
  TempDir dir;
  write_file(dir / "a.txt", "new\n");
  for (const char* old : {"%!PS\r\nold stuff that is longer than the new stream will be ....\n",
                          "%!PS old stream that is longer than the new one ..........\r\n"}) {
    write_file(dir / "old.ps", old);
    auto run = spawn_varendil({"a.txt", "old.ps", "80", "P"}, in_directory(dir));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tokenize(read_file(dir / "old.ps"), compute_layout(80, 'P')), "H S1 (new) E T1");
  }
}

// Every matching file in the order of the names, each with its prologue,
// the names joined to the pattern's directory as the pattern spells it;
// the destination itself skipped; a device takes the stream.
TEST(Program, PatternConvertsEveryFileInOrder) {
  TempDir dir;
  make_directory(dir / "docs");
  write_file(dir / "docs/b.txt", "bee\n");
  write_file(dir / "docs/a.txt", "ay\n");
  write_file(dir / "docs/c.doc", "sea\n");
  make_directory(dir / "docs/d.txt");
  auto run = spawn_varendil({host_path("docs/*.txt"), "all.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + host_lines(host_path(
                                   "   Printing and converting docs/a.txt to all.ps\n"
                                   "   Printing and converting docs/b.txt to all.ps\n")));
  EXPECT_EQ(tokenize(read_file(dir / "all.ps"), compute_layout(80, 'P')),
            "H S1 (ay) E P S2 (bee) E T2");

  auto device = spawn_varendil({host_path("docs/*.txt"), kNullDevice, "80", "P"}, in_directory(dir));
  EXPECT_EQ(device.status, 0);
  EXPECT_EQ(device.out,
            kBanner + host_lines(host_path("   Printing and converting docs/a.txt to ") +
                                 kNullDevice + "\n" +
                                 host_path("   Printing and converting docs/b.txt to ") +
                                 kNullDevice + "\n"));
  EXPECT_EQ(device.err, "");

  auto self = spawn_varendil({host_path("docs/*"), host_path("docs/out.ps"), "80", "P"},
                             in_directory(dir));
  EXPECT_EQ(self.status, 0);
  EXPECT_EQ(self.out, kBanner + host_lines(host_path(
                                    "   Printing and converting docs/a.txt to docs/out.ps\n"
                                    "   Printing and converting docs/b.txt to docs/out.ps\n"
                                    "   Printing and converting docs/c.doc to docs/out.ps\n"
                                    "   Skipping docs/out.ps: it is the destination\n")));
  EXPECT_EQ(tokenize(read_file(dir / "docs/out.ps"), compute_layout(80, 'P')),
            "H S1 (ay) E P S2 (bee) E P S3 (sea) E T3");

  for (const char* pattern : {"docs/d.*", "docs/*.pdf"}) {
    auto nothing = spawn_varendil({host_path(pattern), kNullDevice, "80", "P"}, in_directory(dir));
    EXPECT_EQ(nothing.status, 254) << pattern;
    EXPECT_EQ(nothing.out, kBanner + host_lines("** ERROR : File(s) not found.\n")) << pattern;
  }
}

TEST(Program, HelpAndVersion) {
  auto help = spawn_varendil({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(host_lines("Usage: varendil [PATTERN [DESTINATION [WIDTH [ORIENTATION]]]]\n"), 0), 0u);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(spawn_varendil({"-h"}).out, help.out);
  auto version = spawn_varendil({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, host_lines("varendil " + std::string(kVersion) + "\n"));
  // Only as the first argument and alone.
  TempDir dir;
  auto not_alone = spawn_varendil({"--version", "x.ps", "80", "P"}, in_directory(dir));
  EXPECT_EQ(not_alone.status, 254);
  EXPECT_EQ(not_alone.out, kBanner + host_lines("** ERROR : File(s) not found.\n"));
}

// With "-" the PostScript alone goes to standard output, byte for byte as
// to a file (in binary mode: CR LF never doubled); the console messages go
// to the error stream.
TEST(Program, DashWritesTheStreamToStandardOutput) {
  TempDir dir;
  write_file(dir / "a.txt", "one\r\ntwo\n");
  auto file = spawn_varendil({"a.txt", "a.ps", "80", "L"}, in_directory(dir));
  ASSERT_EQ(file.status, 0);
  auto run = spawn_varendil({"a.txt", "-", "80", "L"}, in_directory(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, read_file(dir / "a.ps"));
  EXPECT_NE(run.out.find(")newline \r\n"), std::string::npos);
  EXPECT_EQ(run.out.find("\r\r"), std::string::npos);
  EXPECT_EQ(tokenize(run.out, compute_layout(80, 'L')), "H S1 (one) (two) E T1");
  EXPECT_EQ(run.err, kBanner + host_lines("   Printing and converting a.txt to -\n"));

  auto missing = spawn_varendil({"none*", "-", "80", "L"}, in_directory(dir));
  EXPECT_EQ(missing.status, 254);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, kBanner + host_lines("** ERROR : File(s) not found.\n"));
}

// The pattern "-" reads standard input as one file of that name, with the
// same CR LF and Ctrl-Z rules as a file.
TEST(Program, StandardInputReadsLikeAFile) {
  TempDir dir;
  const std::string text = "from (a) pipe\r\n\tand\fmore\n";
  write_file(dir / "text.txt", text);
  auto file = spawn_varendil({"text.txt", "file.ps", "80", "P"}, in_directory(dir));
  RunOptions piped = in_directory(dir);
  piped.input = text;
  auto run = spawn_varendil({"-", "piped.ps", "80", "P"}, piped);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + host_lines("   Printing and converting - to piped.ps\n"));
  EXPECT_EQ(read_file(dir / "piped.ps"), read_file(dir / "file.ps"));

  piped.input = "one\r\ntwo\r\n\x1a" "after the end\r\n";
  auto ended = spawn_varendil({"-", "in.ps", "80", "P"}, piped);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, kBanner + host_lines("   Printing and converting - to in.ps\n"));
  EXPECT_EQ(tokenize(read_file(dir / "in.ps"), compute_layout(80, 'P')), "H S1 (one) (two) E T1");
}

}  // namespace
}  // namespace varendil
