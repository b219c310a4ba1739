// SPDX-License-Identifier: MIT
// The program driver: reads the command line, gathers the parameters, opens
// the destination, lists the files, converts each one into it and closes it.
#pragma once

#include "driver/failure.h"
#include "driver/settings.h"

namespace varendil {

/// Runs the program with its command line and returns the exit status:
/// 0 when every file was converted, 1 when an input file could not be read
/// (the others still were); 254 or 255 for a failure that ends the run
/// (see Status). Calls no exit().
int run_varendil(int argc, char** argv);

/// Runs the conversion that `settings` describe, from the parameters on:
/// asks on the terminal for those not given (none when all four are),
/// opens the destination, converts every file the pattern matches and
/// closes it, with the progress and the failures on the message stream.
/// `standard_output_was_closed` says that "-" would write nowhere. Returns
/// the run's status; calls no exit().
Status run_conversion(Settings& settings, bool standard_output_was_closed);

}  // namespace varendil
