// The settings record and its file, "pixbox.dat": six lines holding the port
// name, the panel count and the four delays (F, H, V, R) in milliseconds.
// Commands change settings for the rest of a run; nothing writes them back.
#pragma once

#include <cstdint>
#include <string>

#include "services/text_source.h"

namespace ggx {

inline constexpr const char* kSettingsFileName = "pixbox.dat";

struct Settings {
  std::string portName;
  std::int32_t panelCount = 0;
  std::int32_t fDelay = 0;  ///< F_delay: least time between whole frames
  std::int32_t hDelay = 0;  ///< H_delay: least time between left/right roll steps
  std::int32_t vDelay = 0;  ///< V_delay: least time between up/down roll steps
  std::int32_t rDelay = 0;  ///< R_delay: least time between rotation steps

  friend bool operator==(const Settings&, const Settings&) = default;
};

/// Reads the first six lines of a settings file. Line 1 is the port name with
/// trailing blanks removed; lines 2 to 6 are numbers. A short or damaged file
/// gives an empty port name and zeros, never an error. A line keeps at most
/// its first 4096 characters, as every text is read; the rest is passed over.
Settings loadSettings(TextSource& file);

/// The three echo lines printed after the port has opened, CR LF ended.
std::string settingsEcho(const Settings& settings);

/// The file as the setup dialogue writes it: six CR LF lines, plain decimal.
std::string settingsFileText(const Settings& settings);

}  // namespace ggx
