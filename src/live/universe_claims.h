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
#include <vector>

#include "live/live_status.h"

namespace ggx::live {

class UniverseClaims {
 public:
  /// A packet of `protocol` from `source` (as the page names it) for
  /// `universe` at `now`: true when that protocol holds the universe, now or
  /// from now on.
  bool claim(int universe, Protocol protocol, const UniverseHolder& source, double now);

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
    UniverseHolder source;
    double lastHeard = 0;
  };
  std::map<int, Claim> claims_;
};

}  // namespace ggx::live
