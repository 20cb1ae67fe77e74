// ggx-board: a virtual PIXBOX board. It opens a pseudo-terminal, lets the
// driver write to its slave side as if it were the serial port, reads the
// PanelLink stream from the master side and keeps the four panel pictures.
// Around the pure board model (src/board/) this program holds only the
// operating-system work: the pseudo-terminal, signals, the live terminal view
// and the files.

#include <cstdio>
#include <string>
#include <vector>

#include "board_options.h"
#include "board_run.h"
#include "ggx_version.h"

int main(int argc, char** argv) {
  ggx::board::BoardOptions options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::string error = ggx::board::parseBoardOptions(args, options); !error.empty()) {
    std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(ggx::board::boardHelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("ggx-board %s\n", ggx::kVersion);
    return 0;
  }
  return ggx::board::runBoard(options);
}
