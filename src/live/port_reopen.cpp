#include "live/port_reopen.h"

#include <memory>
#include <utility>

#include "config/settings.h"
#include "services/text_source.h"

namespace ggx::live {
namespace {

bool sameLook(const SettingsLook& a, const SettingsLook& b) {
  const bool sameIdentity = a.identity.known == b.identity.known &&
                            (!a.identity.known || sameFile(a.identity, b.identity));
  return a.present == b.present && sameIdentity && a.portName == b.portName;
}

// A name that always means the same device: COMn (a fixed UART here) or a
// by-id link. Any other path may be given to the next adapter plugged in.
bool stableName(const std::string& portName) {
  return portName.starts_with("/dev/serial/by-id/") || !portName.starts_with("/");
}

}  // namespace

SettingsLook lookAtSettings(const std::string& path) {
  SettingsLook look;
  const std::unique_ptr<FileSource> file = FileSource::open(path);
  if (!file) return look;
  look.present = true;
  look.identity = lookUpFile(path).identity;
  look.portName = loadSettings(*file).portName;
  return look;
}

PortReopenRule::PortReopenRule(std::string portName, std::string settingsFile, Look look)
    : portName_(std::move(portName)),
      settingsFile_(std::move(settingsFile)),
      look_(std::move(look)) {}

std::string PortReopenRule::lost(bool pseudoTerminal) {
  lostPseudoTerminal_ = pseudoTerminal;
  namedAnew_ = false;
  if (pseudoTerminal) {
    atLoss_ = look_ ? look_() : SettingsLook{};
    return "; a pseudo-terminal is opened again only once " + settingsFile_ +
           " names it anew, as a new ggx-board --write-config does";
  }
  std::string retrying = ", trying the port again";
  if (stableName(portName_)) return retrying;
  return retrying +
         " (a USB adapter is best named by its /dev/serial/by-id/ link: another adapter plugged "
         "in may take this name)";
}

bool PortReopenRule::mayTry() {
  if (!lostPseudoTerminal_) return true;
  if (!look_) return false;
  const SettingsLook now = look_();
  if (!sameLook(now, atLoss_)) namedAnew_ = true;
  // Gone or changed since the loss, and now naming the port again.
  return namedAnew_ && now.present && now.portName == portName_;
}

std::string PortReopenRule::refusal(bool pseudoTerminal) const {
  if (pseudoTerminal == lostPseudoTerminal_) return {};
  return pseudoTerminal ? "it is now a pseudo-terminal, not the serial line that was lost"
                        : "it is now a serial line, not the pseudo-terminal that was lost";
}

}  // namespace ggx::live
