// SPDX-License-Identifier: MIT
#include "host/character_type.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace varendil {

// Names are UTF-8 today wherever they come from, so a C or Latin-1
// environment (a cron job, a bare container) still reads them as UTF-8.
void use_environment_character_type() {
  setlocale(LC_CTYPE, "");
  if (strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace varendil
