// SPDX-License-Identifier: MIT
// How many processors the run may use, for the threads that share its work.
#pragma once

namespace varendil {

/// The processors this process may run on: those its affinity allows (a
/// run under taskset, or in a container limited to some), at least 1.
/// Cannot fail.
int usable_processors();

}  // namespace varendil
