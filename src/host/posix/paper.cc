// SPDX-License-Identifier: MIT
#include "host/paper.h"

#include <paper.h>

#include <cstdlib>

namespace varendil {

// libpaper reads the system's choice the way every Debian program that
// prints does. Its own compiled-in fallback (defaultpapername) is not the
// host's choice, so a host that names no paper gives an empty name.
std::string host_paper_name() {
  paperinit();
  std::string name;
  if (char* system = systempapername()) {
    name = system;
    free(system);
  }
  paperdone();
  return name;
}

}  // namespace varendil
