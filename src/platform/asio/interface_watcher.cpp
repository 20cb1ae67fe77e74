/*
 * Reports interface changes through a flag cleared on reading; without a descriptor, a timed
 * comparison of lists sets it.
 */
#include "platform/asio/interface_watcher.h"

#include <utility>

namespace ggx {

namespace {

constexpr auto kLookInterval = std::chrono::seconds(1);

}  // namespace

bool InterfaceWatcher::changed() {
  if (descriptor_ < 0 && lookedAgainAndDiffers()) pending_ = true;
  return std::exchange(pending_, false);
}

bool InterfaceWatcher::lookedAgainAndDiffers() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextLook_) return false;
  // Set before comparing, so an unchanged list also waits out the interval.
  nextLook_ = now + kLookInterval;
  std::vector<NetworkInterface> fresh = list();
  if (fresh == seen_) return false;
  seen_ = std::move(fresh);
  return true;
}

}  // namespace ggx
