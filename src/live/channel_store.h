// The channels the mapping reads, gathered from universes or DDP offsets into
// one flat buffer: channel 1 is element 0. Universe u (counted from the first
// universe) holds channels u * size + 1 to u * size + size; slots past the
// universe size are not used, as sequencers number channels that way.
//
// A completed frame's channels are copied apart (keepFrame): the store goes
// on taking the next frame's universes, and the copy's picture is built only
// once the line takes it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "live/picture_source.h"
#include "mapping/mapping_table.h"
#include "mapping/matrix_mapping.h"

namespace ggx::live {

/// The channels of a frame as it completed, and its picture on demand; a
/// new version whenever a frame kept had other channels than the one before.
class KeptFrame final : public PictureSource {
 public:
  DisplayFrame picture() const override { return table_->picture(channels_); }
  std::uint64_t version() const override { return version_; }

 private:
  friend class ChannelStore;
  const MappingTable* table_ = nullptr;
  std::vector<std::uint8_t> channels_;
  std::uint64_t version_ = 0;
};

struct UniverseLayout {
  int firstUniverse = 1;  ///< the universe (E1.31) or port address (Art-Net) of channel 1
  int universeSize = 0;   ///< channels per universe; 0 picks 510 for RGB, 512 for single colour
};

/// The universe size in force for a mapping.
int effectiveUniverseSize(const UniverseLayout& layout, const MatrixMapping& mapping);

class ChannelStore {
 public:
  ChannelStore(const MatrixMapping& mapping, const UniverseLayout& layout);

  /// True when some channel of the universe lies in the mapping.
  bool mapsUniverse(int universe) const;

  /// The universe of channel 1, and the channels a universe holds.
  int firstUniverse() const { return firstUniverse_; }
  int universeSize() const { return universeSize_; }

  /// The universes the mapping reads, ascending.
  std::vector<int> mappedUniverses() const;

  /// Stores a universe's slots; false (nothing stored) for a universe the mapping does not read.
  bool storeUniverse(int universe, std::span<const std::uint8_t> slots);

  /// Stores bytes at a DDP byte offset (byte 0 is channel 1); false when none lands in the mapping.
  bool storeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  /// The picture the stored channels show.
  DisplayFrame picture() const;

  /// Copies the stored channels apart as a completed frame; the copy stays
  /// as it is until the next keepFrame.
  const KeptFrame& keepFrame();

 private:
  MatrixMapping mapping_;
  MappingTable table_;
  int firstUniverse_;
  int universeSize_;
  std::vector<std::uint8_t> channels_;  ///< the mapping's first channel to its last
  KeptFrame kept_;
};

}  // namespace ggx::live
