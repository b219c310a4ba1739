// SPDX-License-Identifier: MIT
#include "driver/driver.h"
#include "host/character_type.h"

// Sets the character type first, then returns the run's status.
int main(int argc, char** argv) {
  varendil::use_environment_character_type();
  return varendil::run_varendil(argc, argv);
}
