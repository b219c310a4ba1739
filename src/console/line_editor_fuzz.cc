// SPDX-License-Identifier: MIT
// Fuzzes the line editor with arbitrary keys, window widths, characters
// beyond ASCII and redraws. After every key the echo, played on a model of
// a terminal, must show the prompt and the part of the line around the
// cursor that a plain model of the keys predicts, within the row; the line
// it returns must be the model's; and in a row wide enough for the line the
// echo must be byte for byte the one of a row of unknown width.
//
// Input: 0xfb n first gives a prompt of n % 64 columns (else " prompt : ");
// 0xfe w makes the window w columns wide (0: unknown) before the next key;
// 0xfd is a redraw; 0xfc a b c is the character U+abc (mod U+110000); any
// other byte is a key code. After the end the keyboard fails.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/character_width.h"
#include "console/line_editor.h"
#include "testing/screen_model.h"
#include "keys/key_codes.h"

namespace {

using namespace varendil;

// The run being checked, so that a failure can show its screen.
struct Run;
const Run* current = nullptr;
void show(const Run& r);

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "line editor fuzz: %s\n", what);
  if (current) show(*current);
  abort();
}

constexpr uint8_t kPromptByte = 0xfb, kWidthByte = 0xfe, kRedrawByte = 0xfd, kCharacterByte = 0xfc;

// What the keys make of the line, written as plainly as possible.
struct Model {
  std::u32string line;
  size_t cursor = 0;
  int result = -1;
  size_t longest = 0;  // the longest the line has been

  void apply(int key) {
    if (key == kKeyEnter) {
      result = 0;
    } else if (key == kKeyEsc) {
      line.clear();
      cursor = 0;
      result = 1;
    } else if (key == -kScanF5) {
      line.clear();
      cursor = 0;
    } else if (key == kKeyBackspace && cursor > 0) {
      line.erase(--cursor, 1);
    } else if (key == -kScanDelete && cursor < line.size()) {
      line.erase(cursor, 1);
    } else if (key == -kScanLeft && cursor > 0) {
      --cursor;
    } else if (key == -kScanRight && cursor < line.size()) {
      ++cursor;
    } else if (key == -kScanHome) {
      cursor = 0;
    } else if (key == -kScanEnd) {
      cursor = line.size();
    } else if (line.size() < kLongestTypedLine) {
      if (key >= 32 && key <= 126) {
        line.insert(cursor++, 1, static_cast<char32_t>(key));
      } else if (key >= kCharacterKeyBase &&
                 takes_one_column(static_cast<char32_t>(key - kCharacterKeyBase))) {
        line.insert(cursor++, 1, static_cast<char32_t>(key - kCharacterKeyBase));
      }
    }
    longest = std::max(longest, line.size());
  }
};

// The keyboard, the window and the screen, stepped key by key.
struct Run {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  std::u32string prompt;
  int width = 0;
  bool plain = false;    // the width stays unknown and nothing is checked
  bool started = false;
  bool resized = false;  // the width changed after the start
  bool scan_next = false;
  int pending = 0;       // the key code whose scan code comes next
  Model model;
  ScreenModel screen;
  FILE* echo = nullptr;
  char* echo_text = nullptr;
  size_t echo_size = 0;
  size_t played = 0;

  // Takes the widths before the next key; the last of them is the one the
  // terminal has when the key comes.
  void take_widths() {
    int w = width;
    while (at + 1 < size && data[at] == kWidthByte) {
      w = data[at + 1] == 1 ? 0 : data[at + 1];  // one column is no row
      at += 2;
    }
    if (plain || w == width) return;
    if (started) resized = true;
    width = w;
    screen.resize(w);
  }

  // Checks the screen against the model: the row where the cursor stands
  // shows what the model says it must.
  void check() {
    fflush(echo);
    screen.play(std::string(echo_text + played, echo_size - played));
    played = echo_size;
    if (plain) return;
    if (!screen.fault.empty()) fail(screen.fault.c_str());
    if (screen.wrap_pending) fail("the cursor waits to wrap");
    const std::u32string& line = model.line;
    const std::u32string row = screen.row < screen.rows.size() ? screen.rows[screen.row] : U"";
    auto at_column = [&](size_t c) { return c < row.size() ? row[c] : U' '; };
    const size_t p = prompt.size();
    size_t start = p, room = 0;
    if (width >= 2) {
      size_t usable = static_cast<size_t>(width) - 1;
      if (usable >= p + kLeastRoom) {
        room = usable - p;
      } else {
        start = 0;
        room = usable;
      }
    }
    for (size_t c = 0; c < start; ++c) {
      if (at_column(c) != prompt[c]) fail("the prompt is not before the line");
    }
    if (screen.column < start) fail("the cursor is left of the line");
    size_t offset = screen.column - start;
    if (offset > model.cursor) fail("the cursor is out of step");
    size_t first = model.cursor - offset;
    size_t shown = line.size() - first;
    if (room != 0) {
      if (offset > room) fail("the cursor is beyond the row");
      if (model.cursor < line.size() && offset == room) fail("the character under the cursor is hidden");
      if (line.size() <= room && first != 0) fail("a line that fits is scrolled");
      if (line.size() > room && first > line.size() - room) fail("the row is not full");
      shown = std::min(shown, room);
    } else if (first != 0) {
      fail("a row of unknown width is scrolled");
    }
    for (size_t i = 0; i < shown; ++i) {
      if (at_column(start + i) != line[first + i]) fail("the row does not show the line");
    }
    for (size_t c = start + shown; c < row.size(); ++c) {
      if (row[c] != U' ') fail("a character left after the line");
    }
  }
};

// Writes the echo so far and the screen rows on the error stream.
void show(const Run& r) {
  fprintf(stderr, "width %d, echo: ", r.width);
  for (size_t i = 0; i < r.played; ++i) {
    unsigned char c = static_cast<unsigned char>(r.echo_text[i]);
    if (c == 27) fputs("^[", stderr);
    else if (c < 32 || c > 126) fprintf(stderr, "\\x%02x", c);
    else fputc(c, stderr);
  }
  fputc('\n', stderr);
  for (size_t i = 0; i < r.screen.rows.size(); ++i) {
    fprintf(stderr, "%c|%s|\n", i == r.screen.row ? '>' : ' ', r.screen.text(i).c_str());
  }
  fprintf(stderr, "cursor column %zu; line of %zu, cursor %zu\n", r.screen.column, r.model.line.size(),
          r.model.cursor);
}

int next_key(void* context) {
  Run& r = *static_cast<Run*>(context);
  if (r.scan_next) {
    r.scan_next = false;
    int scan = r.at < r.size ? r.data[r.at++] : -1;
    r.model.apply(scan < 0 ? kKeyEsc : -scan);
    return scan;
  }
  r.check();
  r.take_widths();
  if (r.at >= r.size) {
    r.model.apply(kKeyEsc);
    return -1;
  }
  uint8_t b = r.data[r.at++];
  int key = b;
  if (b == kRedrawByte) {
    key = kKeyRedraw;
  } else if (b == kCharacterByte && r.at + 3 <= r.size) {
    int c = (r.data[r.at] << 16 | r.data[r.at + 1] << 8 | r.data[r.at + 2]) % 0x110000;
    r.at += 3;
    key = kCharacterKeyBase + c;
  }
  if (key == kFunctionKeyPrefix || key == kExtendedKeyPrefix) {
    r.scan_next = true;
    return key;
  }
  r.model.apply(key);
  return key;
}

int row_width(void* context) { return static_cast<Run*>(context)->width; }

// Edits with the keys of the run after `prompt`.
void edit(Run& r, const std::string& prompt, std::string& line, int& result) {
  r.started = true;
  current = &r;
  r.echo = open_memstream(&r.echo_text, &r.echo_size);
  r.screen.width = r.width;
  r.screen.play(prompt);
  result = edit_line(line, prompt, KeySource{next_key, row_width, &r}, r.echo);
  r.check();
  fclose(r.echo);
  current = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t skip = 0;
  std::string prompt = " prompt : ";
  if (size >= 2 && data[0] == kPromptByte) {
    prompt.assign(data[1] % 64, '>');
    skip = 2;
  }
  Run run;
  run.data = data + skip;
  run.size = size - skip;
  run.prompt.assign(prompt.begin(), prompt.end());
  run.take_widths();
  const int start_width = run.width;
  std::string line;
  int result;
  edit(run, prompt, line, result);
  std::string echoed(run.echo_text, run.echo_size);
  free(run.echo_text);

  const Model& m = run.model;
  if (result != m.result) fail("a result other than the model's");
  std::string want;
  if (m.result == 0) {
    want = utf8_of(m.line);
  }
  if (line != want) fail("a line other than the model's");
  if (m.line.size() > kLongestTypedLine) fail("more than 79 characters");

  // A row that always held the line: the echo is the one of a row of
  // unknown width, byte for byte.
  size_t room = start_width >= 2 ? static_cast<size_t>(start_width) - 1 : 0;
  bool inline_row = room >= prompt.size() + kLeastRoom;
  if (!run.resized && start_width >= 2 && inline_row && m.longest <= room - prompt.size()) {
    Run plain;
    plain.data = data + skip;
    plain.size = size - skip;
    plain.prompt = run.prompt;
    plain.plain = true;
    plain.take_widths();
    std::string plain_line;
    int plain_result;
    edit(plain, prompt, plain_line, plain_result);
    std::string plain_echo(plain.echo_text, plain.echo_size);
    free(plain.echo_text);
    if (plain_echo != echoed) fail("a wide row's echo differs from the plain one");
  }
  return 0;
}
