// SPDX-License-Identifier: MIT
#include "host/processors.h"

#include <sched.h>
#include <unistd.h>

namespace varendil {

// The affinity mask where the system has one (Linux), else the processors
// online.
int usable_processors() {
#if defined(CPU_COUNT)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace varendil
