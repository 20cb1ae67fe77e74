#include "live/universe_claims.h"

#include <algorithm>

#include "live/e131_arbiter.h"
#include "live/network_text.h"

namespace ggx::live {

bool UniverseClaims::claim(int universe, Protocol protocol, std::string_view name,
                           const Ipv4Address& address, double now) {
  auto found = claims_.find(universe);
  if (found != claims_.end() && found->second.protocol != protocol &&
      found->second.lastHeard + kSourceTimeout >= now) {
    return false;
  }
  Claim& claim = found != claims_.end() ? found->second : claims_[universe];
  claim.protocol = protocol;
  if (claim.name != name) claim.name = name;
  claim.address = address;
  claim.lastHeard = std::max(claim.lastHeard, now);
  return true;
}

std::optional<Protocol> UniverseClaims::holder(int universe, double now) const {
  const auto found = claims_.find(universe);
  if (found == claims_.end() || found->second.lastHeard + kSourceTimeout < now) return {};
  return found->second.protocol;
}

void UniverseClaims::release(int universe, Protocol protocol) {
  const auto found = claims_.find(universe);
  if (found != claims_.end() && found->second.protocol == protocol) claims_.erase(found);
}

void UniverseClaims::expire(double now) {
  std::erase_if(claims_,
                [now](const auto& entry) { return entry.second.lastHeard + kSourceTimeout < now; });
}

std::vector<UniverseHolder> UniverseClaims::holders() const {
  std::vector<UniverseHolder> holders;
  holders.reserve(claims_.size());
  for (const auto& [universe, claim] : claims_) {
    holders.push_back({universe, claim.protocol, claim.name, addressText(claim.address)});
  }
  return holders;
}

}  // namespace ggx::live
