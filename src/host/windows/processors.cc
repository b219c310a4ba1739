// SPDX-License-Identifier: MIT
#include "host/processors.h"

#include <windows.h>

namespace varendil {

// The process's affinity mask within its processor group, else the
// processors the system has active.
int usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<int>(active) : 1;
}

}  // namespace varendil
