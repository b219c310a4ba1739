// SPDX-License-Identifier: MIT
#include "cups/job_options.h"

#include <gtest/gtest.h>

#include <string>

namespace varendil {
namespace {

// The options as one text, "name=value;" each, to compare whole lists.
std::string listed(std::string_view text) {
  std::string out;
  for (const JobOption& option : parse_job_options(text)) out += option.name + "=" + option.value + ";";
  return out;
}

TEST(JobOptions, ReadAsCupsWritesThem) {
  struct {
    const char* text;
    const char* options;
  } cases[] = {
      {"", ""},
      {"  \t ", ""},
      // What cupsd passed for `lp -o columns=132 -o landscape -o nowrap`.
      {"columns=132 finishings=3 landscape nowrap date-time-at-creation= PageSize=A4",
       "columns=132;finishings=3;landscape=true;wrap=false;date-time-at-creation=;PageSize=A4;"},
      {"title='two words' x=\"a b\" y=a\\ b", "title=two words;x=a b;y=a b;"},
      {"q='it\\'s'", "q=it's;"},
      // A collection stays as written, blanks and quotes inside it included.
      {"media-col={media-size={x-dimension=21000 y-dimension=29700}} wrap=true",
       "media-col={media-size={x-dimension=21000 y-dimension=29700}};wrap=true;"},
      {"a={x='}' y=2} b=1", "a={x='}' y=2};b=1;"},
      // The last of one name counts, whatever its case.
      {"wrap=true WRAP=false", "wrap=false;"},
      {"=junk columns=5", "columns=5;"},
      {"no", "no=true;"},
      {"unclosed='a b", "unclosed=a b;"},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.text), c.options) << c.text;
}

TEST(JobOptions, NamesCompareWithoutCase) {
  const auto options = parse_job_options("PageSize=A4 Media=Letter");
  ASSERT_NE(find_job_option(options, "pagesize"), nullptr);
  EXPECT_EQ(*find_job_option(options, "media"), "Letter");
  EXPECT_EQ(find_job_option(options, "columns"), nullptr);
}

}  // namespace
}  // namespace varendil
