// SPDX-License-Identifier: MIT
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/console_state.h"
#include "host/windows/wide_text.h"

// The arguments come as UTF-16 from the host and go to the driver as
// UTF-8, so that a name in any script reaches the file calls whole. The
// console is set up for the messages first, and given back at the end.
int main() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wide) return 255;
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(varendil::utf8_from_wide(wide[i]));
  LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  varendil::set_up_console();
  return varendil::run_varendil(argc, argv.data());
}
