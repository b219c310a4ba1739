#include "driver/driver.h"

int main(int argc, char** argv) { return varendil::run_varendil(argc, argv); }
