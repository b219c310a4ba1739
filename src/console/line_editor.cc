#include "console/line_editor.h"

#include "platform/key_codes.h"

namespace varendil {

namespace {

// The editor's key codes: a character code, or the negated scan code of an
// extended key.
enum Key {
  kEnter = kKeyEnter,
  kBackspace = kKeyBackspace,
  kEscape = kKeyEsc,
  kF5 = -kScanF5,
  kHome = -kScanHome,
  kLeft = -kScanLeft,
  kRight = -kScanRight,
  kEnd = -kScanEnd,
  kDelete = -kScanDelete,
};

// Blanks the line on the screen: moves to its end, then steps back over it
// writing a space in every column. The console cursor ends where the input
// began.
void blank_line(FILE* echo, const std::string& head, const std::string& tail) {
  if (!tail.empty()) fprintf(echo, "%c[%dC", kKeyEsc, static_cast<int>(tail.size()));
  for (size_t i = head.size() + tail.size(); i > 0; --i) fprintf(echo, "%c[D %c[D", kKeyEsc, kKeyEsc);
}

}  // namespace

// The line is held as the head (left of the cursor) and the tail; every key
// changes them and writes what brings the screen to the same state.
int edit_line(std::string& line, const KeySource& keys, FILE* echo) {
  std::string head, tail;
  int result = -1;
  while (result < 0) {
    int key = keys.read(keys.context);
    if (key == kFunctionKeyPrefix || key == kExtendedKeyPrefix) {
      int scan = keys.read(keys.context);
      key = scan < 0 ? kEscape : -scan;
    } else if (key < 0) {
      key = kEscape;  // the keyboard failed: nothing more will come
    }
    switch (key) {
      case kEnter:
        line = head + tail;
        result = 0;
        break;
      case kEscape:
        blank_line(echo, head, tail);
        head.clear();
        tail.clear();
        line.clear();
        result = 1;
        break;
      case kF5:
        blank_line(echo, head, tail);
        head.clear();
        tail.clear();
        break;
      case kBackspace:
        if (head.empty()) break;
        head.pop_back();
        fprintf(echo, "%c[D", kKeyEsc);
        fprintf(echo, "%s ", tail.c_str());
        fprintf(echo, "%c[%dD", kKeyEsc, static_cast<int>(tail.size()) + 1);
        break;
      case kDelete:
        if (tail.empty()) break;
        tail.erase(0, 1);
        fprintf(echo, "%s ", tail.c_str());
        fprintf(echo, "%c[%dD", kKeyEsc, static_cast<int>(tail.size()) + 1);
        break;
      case kLeft:
        if (head.empty()) break;
        tail.insert(tail.begin(), head.back());
        head.pop_back();
        fprintf(echo, "%c[D", kKeyEsc);
        break;
      case kRight:
        if (tail.empty()) break;
        head.push_back(tail.front());
        tail.erase(0, 1);
        fprintf(echo, "%c[C", kKeyEsc);
        break;
      case kHome:
        if (head.empty()) break;
        fprintf(echo, "%c[%dD", kKeyEsc, static_cast<int>(head.size()));
        tail.insert(0, head);
        head.clear();
        break;
      case kEnd:
        if (tail.empty()) break;
        fprintf(echo, "%c[%dC", kKeyEsc, static_cast<int>(tail.size()));
        head += tail;
        tail.clear();
        break;
      default:
        // Only printable ASCII is typed, and only while the line has room.
        if (key < 32 || key > 126 || head.size() + tail.size() >= kLongestTypedLine) break;
        head.push_back(static_cast<char>(key));
        fprintf(echo, "%c%s", key, tail.c_str());
        if (!tail.empty()) fprintf(echo, "%c[%dD", kKeyEsc, static_cast<int>(tail.size()));
        break;
    }
    fflush(echo);
  }
  return result;
}

}  // namespace varendil
