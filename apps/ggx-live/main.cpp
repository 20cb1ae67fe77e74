// ggx-live: the panels as a live E1.31, Art-Net and DDP display. main wires
// the real serial port, network, clock and status page into a run.
#include <iostream>
#include <string>
#include <vector>

#include "live/live_run.h"
#include "platform/network.h"
#include "platform/service_manager.h"
#include "platform/system.h"
#ifdef GGX_HAVE_WEB
#include "web/http_server.h"
#endif

int main(int argc, char** argv) {
  const ggx::PortAndClock system = ggx::makePortAndClock();
  const auto network = ggx::makeNetwork(*system.clock);
  const auto serviceManager = ggx::makeServiceManager();
  const std::vector<std::string> args(argv + 1, argv + argc);
  ggx::live::LiveServices services{*system.port,
                                   *network,
                                   *system.clock,
                                   std::cout,
                                   std::cerr,
                                   ggx::standardOutputIsTerminal(),
                                   serviceManager.get()};
  services.terminalColumns = ggx::standardOutputColumns;
#ifdef GGX_HAVE_WEB
  services.startStatusPage = ggx::web::startStatusServer;
#endif
  return ggx::live::runLive(args, services);
}
