// ggx-live's command line: which file names the port, where and what to
// listen for, how channels map to pixels, and what to do when the stream stops.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "live/channel_store.h"
#include "mapping/matrix_mapping.h"

namespace ggx::live {

struct LiveOptions {
  std::string configFile = "pixbox.dat";
  std::vector<std::string> listen;  ///< addresses to listen on; empty: every address
  bool e131 = true;
  bool artNet = true;
  bool ddp = true;
  std::uint16_t e131Port = 5568;
  std::uint16_t artNetPort = 6454;
  std::uint16_t ddpPort = 4048;
  MatrixMapping mapping;
  UniverseLayout layout;
  double blankAfter = 0;  ///< seconds without data before the panels go dark; 0 holds the picture
  /// Seconds of an idle line before the picture is sent again in full; 0 never.
  double refreshSeconds = 1;
  /// The status page (--http): its address and port; port 0 serves none.
  std::string httpAddress = "127.0.0.1";
  std::uint16_t httpPort = 0;
  bool help = false;
  bool version = false;
  std::string badUniverse;  ///< a --universe value out of every range, told once all is read
};

/// Reads the arguments after the program name. Returns the one-line error
/// for an unknown option, a missing or bad value or a stray argument, "" when
/// all were taken.
std::string parseLiveOptions(std::span<const std::string> args, LiveOptions& options);

/// The --help text.
std::string liveHelpText();

}  // namespace ggx::live
