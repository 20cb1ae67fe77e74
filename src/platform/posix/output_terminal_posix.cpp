#include <unistd.h>

#include "platform/network.h"

namespace ggx {

bool standardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace ggx
