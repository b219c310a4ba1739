// SPDX-License-Identifier: MIT
#include "cups/filter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cups/filter_settings.h"
#include "cups/job_options.h"
#include "cups/media.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "host/paper.h"
#include "io/messages.h"
#include "pages/layout.h"
#include "pages/paper.h"

namespace varendil {

namespace {

// CUPS reads the error stream line by line; the prefix sets each line's
// level in its log, and an ERROR: line becomes the printer's state message.
constexpr char kError[] = "ERROR: ";
constexpr char kWarning[] = "WARNING: ";
constexpr char kInfo[] = "INFO: ";

volatile std::sig_atomic_t cancelled = 0;

// A cancelled job: the conversion ends the document at the page it is on.
extern "C" void on_terminate(int) { cancelled = 1; }

void message(const char* prefix, const std::string& text) {
  fprintf(stderr, "%s%s\n", prefix, text.c_str());
}

// The queue's paper: the default page size of its PPD (named by the
// environment, never by an option), when it is one we print on. Null
// leaves the paper to the host, as for the command.
const Paper* queue_paper() {
  const char* ppd = getenv("PPD");
  if (ppd == nullptr || *ppd == '\0') return nullptr;
  FILE* file = fopen(ppd, "rb");
  if (file == nullptr) return nullptr;
  std::string contents;
  char block[8192];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file)) > 0) contents.append(block, n);
  fclose(file);
  const std::string_view size = default_page_size(contents);
  const Paper* paper = paper_for_media(size);
  if (paper == nullptr && !size.empty()) {
    message(kWarning, "The queue's page size " + std::string(size) +
                          " is not a paper VARENDIL prints on; the host's paper is used");
  }
  return paper;
}

// Whether a later filter turns a landscape page onto the sheet: CUPS's
// pstops does for every PostScript printer's queue (the final type
// application/vnd.cups-postscript), by the job's own landscape option.
// pdftopdf takes VARENDIL's PDF pages as they are (upright by /Rotate); a
// PostScript document that is the end of the chain (cupsfilter -m
// application/postscript) is turned by VARENDIL.
bool turned_downstream(FilterOutput output) {
  const char* final_type = getenv("FINAL_CONTENT_TYPE");
  return output == FilterOutput::postscript && final_type != nullptr &&
         strcmp(final_type, "application/vnd.cups-postscript") == 0;
}

// The conversion of standard input onto standard output: the command's
// run with every parameter given, its messages on the error stream (CUPS
// logs the lines without a prefix for debugging).
Status convert_job(const FilterSettings& settings, const char* title, FilterOutput output,
                   bool standard_output_was_closed) {
  send_messages_to_error_stream();
  Settings run;
  run.parameters_given = 4;
  // Assigned whole: GCC 12 warns wrongly (-Wrestrict) of a short literal
  // assigned into a default string here.
  run.pattern = std::string(1, '-');
  run.destination = std::string(1, '-');
  run.width = std::to_string(settings.columns);
  run.orientation = std::string(1, settings.landscape ? 'L' : 'P');
  run.turned_downstream = settings.landscape && turned_downstream(output);
  run.paper = settings.paper;
  run.listing.wrap = settings.wrap;
  run.listing.header = settings.header;
  // The header names the job as its sender did, not the spool file.
  run.shown_name = title;
  run.stop = &cancelled;
  run.format = output == FilterOutput::pdf ? OutputFormat::pdf : OutputFormat::postscript;
  return run_conversion(run, standard_output_was_closed);
}

}  // namespace

int run_cups_filter(int argc, char** argv, const char* name, FilterOutput output) {
  const bool standard_output_was_closed = open_closed_standard_streams();
  if (argc != 6 && argc != 7) {
    message(kError, std::string("Usage: ") + name + " job-id user title copies options [file]");
    return 1;
  }
  FilterSettings settings;
  const std::string bad = read_filter_settings(parse_job_options(argv[5]), settings);
  if (!bad.empty()) {
    message(kError, bad);
    return 1;
  }
  if (settings.paper == nullptr) settings.paper = queue_paper();
  if (!settings.columns_given && settings.cpi > 0) {
    // The line of the sheet the job prints on: the command's choice when
    // neither the job nor the queue names one.
    const Paper* host = find_paper(host_paper_name());
    const Paper& sheet = settings.paper ? *settings.paper : host ? *host : kA4;
    const Layout layout = compute_layout(1, settings.landscape ? 'L' : 'P', sheet);
    const std::string too_many = settle_columns(settings, layout.line_width_pt);
    if (!too_many.empty()) {
      message(kError, too_many);
      return 1;
    }
  }
  // The job's file becomes standard input: its name is read as it is,
  // never as a pattern.
  if (argc == 7 && std::freopen(argv[6], "rb", stdin) == nullptr) {
    message(kError, std::string("Unable to open the job's file ") + argv[6] + ": " + strerror(errno));
    return 1;
  }
  std::signal(SIGTERM, on_terminate);
  const Status status = convert_job(settings, argv[3], output, standard_output_was_closed);
  if (cancelled) {
    message(kInfo, "The job was cancelled: the document ends with the page it was on");
    return 1;
  }
  if (status != Status::converted) {
    message(kError, "The job's text could not be converted in full (status " +
                        std::to_string(static_cast<int>(status)) + ")");
    return 1;
  }
  message(kInfo, "VARENDIL converted the job's text at " + std::to_string(settings.columns) + " columns, " +
                     (settings.landscape ? "landscape" : "portrait") +
                     (settings.paper != nullptr ? std::string(", on ") + settings.paper->name : ""));
  return 0;
}

}  // namespace varendil
