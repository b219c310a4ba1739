// SPDX-License-Identifier: MIT
// varendil-texttopdf: CUPS's text/plain to application/pdf.
#include "cups/filter.h"

int main(int argc, char** argv) {
  return varendil::run_cups_filter(argc, argv, "varendil-texttopdf", varendil::FilterOutput::pdf);
}
