#include "interp/run.h"

namespace ggx {

int runProgram(const std::vector<std::string>&, Services) { return 0; }

}  // namespace ggx
