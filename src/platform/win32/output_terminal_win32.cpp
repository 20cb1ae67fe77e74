#include <windows.h>

#include "platform/network.h"

namespace ggx {

bool standardOutputIsTerminal() {
  // A console answers GetConsoleMode; a pipe or a file does not.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace ggx
