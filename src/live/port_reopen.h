// When ggx-live may open a lost port again. A serial adapter's name is tried
// until it opens, and what opens must again be a serial line. A
// pseudo-terminal's number is the system's to give to the next terminal or
// board that asks, so a pseudo-terminal is tried again only once the settings
// file names it anew (a new board's --write-config), never because the name
// is there again.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"

namespace ggx::live {

/// The settings file as it is now: whether it is there, which file it is,
/// and the port it names (its first line).
struct SettingsLook {
  bool present = false;
  FileIdentity identity;
  std::string portName;
};

/// Looks at the settings file `path`.
SettingsLook lookAtSettings(const std::string& path);

class PortReopenRule {
 public:
  using Look = std::function<SettingsLook()>;

  /// For the port `portName` that the settings file `settingsFile` names,
  /// looked at through `look` (none: never named anew).
  PortReopenRule(std::string portName, std::string settingsFile, Look look);

  /// The port was lost; it was a pseudo-terminal or not. What the log says
  /// after the news: when it is tried again, and how to name it better.
  std::string lost(bool pseudoTerminal);

  /// Whether an attempt to open it may be made now.
  bool mayTry();

  /// After it opened: "" when it is the kind of device that was lost, or why
  /// it is let go again.
  std::string refusal(bool pseudoTerminal) const;

 private:
  std::string portName_;
  std::string settingsFile_;
  Look look_;
  bool lostPseudoTerminal_ = false;
  SettingsLook atLoss_;
  bool namedAnew_ = false;  ///< the settings file has gone or changed since the loss
};

}  // namespace ggx::live
