// SPDX-License-Identifier: MIT
#include "cups/filter_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "cups/media.h"
#include "pages/layout.h"

namespace varendil {

namespace {

// CUPS's spellings of a boolean value.
bool read_boolean(const std::string& value, bool& result) {
  for (std::string_view yes : {"true", "yes", "on"}) {
    if (same_keyword(value, yes)) return result = true, true;
  }
  for (std::string_view no : {"false", "no", "off"}) {
    if (same_keyword(value, no)) return result = false, true;
  }
  return false;
}

// A whole number of decimal digits only: no sign, no blank, no suffix.
bool read_whole(const std::string& value, long& result) {
  if (value.empty() || value[0] < '0' || value[0] > '9') return false;
  const char* end = value.data() + value.size();
  auto [at, error] = std::from_chars(value.data(), end, result);
  return error == std::errc() && at == end;
}

// A decimal number such as 10 or 16.67: no sign, no exponent.
bool read_decimal(const std::string& value, double& result) {
  if (value.empty() || value[0] < '0' || value[0] > '9') return false;
  const char* end = value.data() + value.size();
  auto [at, error] = std::from_chars(value.data(), end, result, std::chars_format::fixed);
  return error == std::errc() && at == end && std::isfinite(result);
}

std::string bad(std::string_view name, const std::string& value, std::string_view what) {
  return std::string(name) + "=" + value + " is not " + std::string(what);
}

}  // namespace

std::string read_filter_settings(const std::vector<JobOption>& options, FilterSettings& settings) {
  if (const std::string* value = find_job_option(options, "columns")) {
    long columns = 0;
    if (!read_whole(*value, columns) || columns < kMinColumns || columns > kMaxColumns) {
      return bad("columns", *value,
                 "a number of columns from " + std::to_string(kMinColumns) + " to " +
                     std::to_string(kMaxColumns));
    }
    settings.columns = static_cast<int>(columns);
    settings.columns_given = true;
  }
  if (const std::string* value = find_job_option(options, "cpi")) {
    if (!read_decimal(*value, settings.cpi) || settings.cpi <= 0) {
      return bad("cpi", *value, "a number of characters per inch above 0");
    }
  }
  if (const std::string* value = find_job_option(options, "landscape")) {
    if (!read_boolean(*value, settings.landscape)) return bad("landscape", *value, "true or false");
  }
  // The IPP orientations: 3 portrait, 4 landscape, 5 reverse landscape, 6
  // reverse portrait, 7 none (the orientation stays as it was). Pages are
  // not turned upside down, so the reverse ones print as their plain forms.
  if (const std::string* value = find_job_option(options, "orientation-requested")) {
    long orientation = 0;
    if (!read_whole(*value, orientation) || orientation < 3 || orientation > 7) {
      return bad("orientation-requested", *value,
                 "3 (portrait), 4 (landscape), 5 (reverse landscape), 6 (reverse portrait) or 7");
    }
    if (orientation != 7) settings.landscape = orientation == 4 || orientation == 5;
  }
  if (const std::string* value = find_job_option(options, "wrap")) {
    if (!read_boolean(*value, settings.wrap)) return bad("wrap", *value, "true or false");
  }
  if (const std::string* value = find_job_option(options, "prettyprint")) {
    if (!read_boolean(*value, settings.header)) return bad("prettyprint", *value, "true or false");
  }
  // CUPS adds PageSize for the PPD beside the media the job gave; a job
  // may also name the PPD's option alone.
  const std::string* media = find_job_option(options, "media");
  const char* media_name = "media";
  if (media == nullptr) {
    media = find_job_option(options, "PageSize");
    media_name = "PageSize";
  }
  if (media != nullptr) {
    settings.paper = paper_for_media(*media);
    if (settings.paper == nullptr) {
      return bad(media_name, *media, "a paper VARENDIL prints on (" + paper_names() + ")");
    }
  }
  return "";
}

int columns_for_cpi(double cpi, double line_width_pt) {
  const double columns = std::floor(line_width_pt * cpi / 72.0);
  if (!(columns <= kMaxColumns)) return 0;
  return columns < kMinColumns ? kMinColumns : static_cast<int>(columns);
}

std::string settle_columns(FilterSettings& settings, double line_width_pt) {
  if (settings.columns_given || settings.cpi <= 0) return "";
  const int columns = columns_for_cpi(settings.cpi, line_width_pt);
  if (columns == 0) {
    char cpi[32];
    snprintf(cpi, sizeof cpi, "%g", settings.cpi);
    return std::string("cpi=") + cpi + " puts more than " + std::to_string(kMaxColumns) +
           " columns on a line";
  }
  settings.columns = columns;
  return "";
}

}  // namespace varendil
