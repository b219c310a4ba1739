// SPDX-License-Identifier: MIT
// The program driver: gathers the parameters, opens the destination and
// converts every matching file into it.
#pragma once

namespace varendil {

/// Runs the program with its command line and returns the exit status:
/// 0 when every file was converted, 1 when an input file could not be read
/// (the others still were); 254 or 255 for a failure that ends the run.
int run_varendil(int argc, char** argv);

}  // namespace varendil
