// The service manager is systemd, told through libsystemd's sd_notify: the
// environment (NOTIFY_SOCKET, WATCHDOG_USEC) says whether it listens.
#include <systemd/sd-daemon.h>

#include <cstdint>
#include <string>

#include "platform/service_manager.h"

namespace ggx {
namespace {

class SystemdServiceManager final : public ServiceManager {
 public:
  SystemdServiceManager() {
    std::uint64_t microseconds = 0;
    if (sd_watchdog_enabled(0, &microseconds) > 0) {
      watchdogSeconds_ = static_cast<double>(microseconds) / 1e6;
    }
  }

  void ready(std::string_view status) override {
    sd_notify(0, ("READY=1\nSTATUS=" + std::string(status)).c_str());
  }

  double watchdogSeconds() const override { return watchdogSeconds_; }

  void alive() override { sd_notify(0, "WATCHDOG=1"); }

  void stopping() override { sd_notify(0, "STOPPING=1"); }

 private:
  double watchdogSeconds_ = 0;
};

}  // namespace

std::unique_ptr<ServiceManager> makeServiceManager() {
  return std::make_unique<SystemdServiceManager>();
}

}  // namespace ggx
