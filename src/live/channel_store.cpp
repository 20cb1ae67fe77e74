#include "live/channel_store.h"

#include <algorithm>

namespace ggx::live {

int effectiveUniverseSize(const UniverseLayout& layout, const MatrixMapping& mapping) {
  if (layout.universeSize > 0) return layout.universeSize;
  return mapping.channelsPerPixel == 3 ? 510 : 512;
}

ChannelStore::ChannelStore(const MatrixMapping& mapping, const UniverseLayout& layout)
    : mapping_(mapping),
      table_(mapping),
      firstUniverse_(layout.firstUniverse),
      universeSize_(effectiveUniverseSize(layout, mapping)),
      channels_(static_cast<std::size_t>(mappedChannelCount(mapping)), 0) {}

bool ChannelStore::mapsUniverse(int universe) const {
  if (universe < firstUniverse_) return false;
  const std::int64_t first = std::int64_t{universe - firstUniverse_} * universeSize_ + 1;
  const std::int64_t last = first + universeSize_ - 1;
  return last >= mapping_.startChannel && first <= lastMappedChannel(mapping_);
}

std::vector<int> ChannelStore::mappedUniverses() const {
  std::vector<int> universes;
  const auto firstIndex = (mapping_.startChannel - 1) / universeSize_;
  const auto lastIndex = (lastMappedChannel(mapping_) - 1) / universeSize_;
  for (auto index = firstIndex; index <= lastIndex; ++index) {
    universes.push_back(firstUniverse_ + static_cast<int>(index));
  }
  return universes;
}

bool ChannelStore::storeUniverse(int universe, std::span<const std::uint8_t> slots) {
  if (!mapsUniverse(universe)) return false;
  const std::size_t used = std::min(slots.size(), static_cast<std::size_t>(universeSize_));
  // A universe that maps but sends fewer slots than its size is still taken.
  storeAt(static_cast<std::uint64_t>(universe - firstUniverse_) *
              static_cast<std::uint64_t>(universeSize_),
          slots.first(used));
  return true;
}

bool ChannelStore::storeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Only channels from the model's start to its end are kept: the memory
  // follows the model's size, wherever it starts.
  const auto first = static_cast<std::uint64_t>(mapping_.startChannel - 1);
  const std::uint64_t end = first + channels_.size();
  const std::uint64_t from = std::max(offset, first);
  const std::uint64_t to = std::min(offset + bytes.size(), end);
  if (from >= to) return false;
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from - offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(to - offset),
            channels_.begin() + static_cast<std::ptrdiff_t>(from - first));
  return true;
}

DisplayFrame ChannelStore::picture() const {
  return table_.picture(channels_);
}

const KeptFrame& ChannelStore::keepFrame() {
  // Set on every keep, not once: a store may have moved since it was made.
  kept_.table_ = &table_;
  if (!std::equal(channels_.begin(), channels_.end(), kept_.channels_.begin(),
                  kept_.channels_.end())) {
    kept_.channels_.assign(channels_.begin(), channels_.end());
    ++kept_.version_;
  }
  return kept_;
}

}  // namespace ggx::live
