#include "live/universe_claims.h"

#include "live/e131_arbiter.h"

namespace ggx::live {

bool UniverseClaims::claim(int universe, Protocol protocol, const UniverseHolder& source,
                           double now) {
  auto found = claims_.find(universe);
  if (found != claims_.end() && found->second.source.protocol != protocol &&
      found->second.lastHeard + kSourceTimeout >= now) {
    return false;
  }
  Claim& claim = claims_[universe];
  claim.source = source;
  claim.source.universe = universe;
  claim.source.protocol = protocol;
  claim.lastHeard = std::max(claim.lastHeard, now);
  return true;
}

std::optional<Protocol> UniverseClaims::holder(int universe, double now) const {
  const auto found = claims_.find(universe);
  if (found == claims_.end() || found->second.lastHeard + kSourceTimeout < now) return {};
  return found->second.source.protocol;
}

void UniverseClaims::release(int universe, Protocol protocol) {
  const auto found = claims_.find(universe);
  if (found != claims_.end() && found->second.source.protocol == protocol) claims_.erase(found);
}

void UniverseClaims::expire(double now) {
  std::erase_if(claims_,
                [now](const auto& entry) { return entry.second.lastHeard + kSourceTimeout < now; });
}

std::vector<UniverseHolder> UniverseClaims::holders() const {
  std::vector<UniverseHolder> holders;
  holders.reserve(claims_.size());
  for (const auto& [universe, claim] : claims_) holders.push_back(claim.source);
  return holders;
}

}  // namespace ggx::live
