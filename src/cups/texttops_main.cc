// SPDX-License-Identifier: MIT
// varendil-texttops: CUPS's text/plain to application/postscript.
#include "cups/filter.h"

int main(int argc, char** argv) {
  return varendil::run_cups_filter(argc, argv, "varendil-texttops", varendil::FilterOutput::postscript);
}
