// Fuzzes the line editor with arbitrary key codes. The line it returns must
// be what a plain model of the keys predicts, and its echo, played on a
// model of a console row, must show exactly that line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/line_editor.h"
#include "platform/key_codes.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "line editor fuzz: %s\n", what);
  abort();
}

struct Keys {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

// Each byte is a key code; after the end the keyboard fails.
int next_key(void* context) {
  auto& k = *static_cast<Keys*>(context);
  return k.at < k.size ? k.data[k.at++] : -1;
}

// What the keys make of the line, written as plainly as possible.
struct Model {
  std::string line;
  size_t cursor = 0;
  int result = -1;
};

Model predict(const uint8_t* data, size_t size) {
  using namespace varendil;
  Model m;
  for (size_t i = 0; m.result < 0; ++i) {
    int key = i < size ? data[i] : -1;
    if (key == kFunctionKeyPrefix || key == kExtendedKeyPrefix) {
      ++i;
      key = i < size ? -data[i] : kKeyEsc;
    } else if (key < 0) {
      key = kKeyEsc;
    }
    if (key == kKeyEnter) {
      m.result = 0;
    } else if (key == kKeyEsc) {
      m.line.clear();
      m.cursor = 0;
      m.result = 1;
    } else if (key == -kScanF5) {
      m.line.clear();
      m.cursor = 0;
    } else if (key == kKeyBackspace && m.cursor > 0) {
      m.line.erase(--m.cursor, 1);
    } else if (key == -kScanDelete && m.cursor < m.line.size()) {
      m.line.erase(m.cursor, 1);
    } else if (key == -kScanLeft && m.cursor > 0) {
      --m.cursor;
    } else if (key == -kScanRight && m.cursor < m.line.size()) {
      ++m.cursor;
    } else if (key == -kScanHome) {
      m.cursor = 0;
    } else if (key == -kScanEnd) {
      m.cursor = m.line.size();
    } else if (key >= 32 && key <= 126 && m.line.size() < kLongestTypedLine) {
      m.line.insert(m.cursor++, 1, static_cast<char>(key));
    }
  }
  return m;
}

// Plays the echo on a console row: printable characters overwrite and
// advance, ESC [ n C and ESC [ n D move. Anything else is a fault.
void replay(const std::string& echo, std::string& row, long& column) {
  using varendil::kKeyEsc;
  for (size_t i = 0; i < echo.size(); ++i) {
    unsigned char c = echo[i];
    if (c == kKeyEsc) {
      if (i + 1 >= echo.size() || echo[i + 1] != '[') fail("ESC without [");
      i += 2;
      long n = 0;
      bool digits = false;
      while (i < echo.size() && echo[i] >= '0' && echo[i] <= '9') {
        n = n * 10 + (echo[i++] - '0');
        digits = true;
      }
      if (digits && n == 0) fail("a count of 0");
      if (!digits) n = 1;
      if (i >= echo.size()) fail("a sequence without its end");
      if (echo[i] == 'C') column += n;
      else if (echo[i] == 'D') column -= n;
      else fail("a sequence other than C and D");
      if (column < 0) fail("the cursor left the start of the input");
      continue;
    }
    if (c < 32 || c > 126) fail("an unprintable byte in the echo");
    if (static_cast<size_t>(column) >= row.size()) row.resize(column + 1, ' ');
    row[column++] = static_cast<char>(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varendil;
  Keys keys{data, size};
  char* echo_text = nullptr;
  size_t echo_size = 0;
  FILE* echo = open_memstream(&echo_text, &echo_size);
  std::string line;
  int result = edit_line(line, KeySource{next_key, &keys}, echo);
  fclose(echo);
  std::string echoed(echo_text, echo_size);
  free(echo_text);

  Model m = predict(data, size);
  if (result != m.result) fail("a result other than the model's");
  if (line != (m.result == 0 ? m.line : std::string())) fail("a line other than the model's");
  if (line.size() > 79) fail("more than 79 characters");
  for (char c : line) {
    if (c < 32 || c > 126) fail("an unprintable character in the line");
  }
  // The screen shows the line and then blanks only; after Enter the cursor
  // stands where the model's does, after Esc at the start.
  std::string row;
  long column = 0;
  replay(echoed, row, column);
  const std::string& shown = m.result == 0 ? m.line : std::string();
  if (row.compare(0, shown.size(), shown) != 0) fail("the screen does not show the line");
  if (row.find_first_not_of(' ', shown.size()) != std::string::npos) fail("a character left after the line");
  if (column != static_cast<long>(m.result == 0 ? m.cursor : 0)) fail("the cursor is out of step");
  return 0;
}
