// One protocol a universe. E1.31, Art-Net and DDP are all heard by default,
// and a desk's Art-Net beside a show's E1.31 must not mix into the same
// panels: the first protocol heard on a universe holds it while it keeps
// sending it; the others' packets for it are outranked until the holder has
// been silent there for kSourceTimeout. (DDP's offsets are counted in the
// universes they land in.) Pure logic on the times given.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/live_status.h"
#include "platform/network.h"

namespace ggx::live {

class UniverseClaims {
 public:
  /// A packet of `protocol` for `universe` at `now` from `address`, and for
  /// E1.31 the source `name` (raw): true when that protocol holds the
  /// universe, now or from now on. Nothing is written out for it: a claim
  /// costs no text until the page asks for the holders.
  bool claim(int universe, Protocol protocol, std::string_view name, const Ipv4Address& address,
             double now);

  /// The protocol that holds `universe`, if any still does at `now`.
  std::optional<Protocol> holder(int universe, double now) const;

  /// Lets `protocol` go of `universe` at once (its last source ended its stream).
  void release(int universe, Protocol protocol);

  /// Forgets holders silent since before `now - kSourceTimeout`.
  void expire(double now);

  /// Who holds each universe, ascending.
  std::vector<UniverseHolder> holders() const;

 private:
  struct Claim {
    Protocol protocol = Protocol::E131;
    std::string name;
    Ipv4Address address{};
    double lastHeard = 0;
  };
  std::map<int, Claim> claims_;
};

}  // namespace ggx::live
