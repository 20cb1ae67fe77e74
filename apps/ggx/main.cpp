#include <string>
#include <vector>

#include "interp/run.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  ggx::SystemServices system = ggx::makeSystemServices();
  const std::vector<std::string> args(argv, argv + argc);
  return ggx::runProgram(args, {*system.port, *system.console, *system.clock, *system.localTime});
}
