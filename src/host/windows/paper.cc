// SPDX-License-Identifier: MIT
#include "host/paper.h"

#include <windows.h>

namespace varendil {

// The user's locale gives the paper as a DMPAPER code; the codes of the
// sheets a run can print on are named, any other gives no name.
std::string host_paper_name() {
  DWORD code = 0;
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IPAPERSIZE | LOCALE_RETURN_NUMBER,
                      reinterpret_cast<LPWSTR>(&code), sizeof code / sizeof(WCHAR)) == 0) {
    return {};
  }
  switch (code) {
    case DMPAPER_LETTER: return "Letter";
    case DMPAPER_LEGAL: return "Legal";
    case DMPAPER_A3: return "A3";
    case DMPAPER_A4: return "A4";
    case DMPAPER_A5: return "A5";
    default: return {};
  }
}

}  // namespace varendil
