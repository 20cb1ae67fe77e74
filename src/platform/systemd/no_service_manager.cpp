// No service manager to tell: built where libsystemd is not (Windows, other
// systems, or a Linux build without libsystemd-dev).
#include "platform/service_manager.h"

namespace ggx {
namespace {

class NoServiceManager final : public ServiceManager {
 public:
  void ready(std::string_view) override {}
  double watchdogSeconds() const override { return 0; }
  void alive() override {}
  void stopping() override {}
};

}  // namespace

std::unique_ptr<ServiceManager> makeServiceManager() {
  return std::make_unique<NoServiceManager>();
}

}  // namespace ggx
