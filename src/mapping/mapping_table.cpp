#include "mapping/mapping_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(GGX_PORTABLE)
#include <emmintrin.h>
#define GGX_MAPPING_SSE2 1
#endif

namespace ggx {
namespace {

// A display pixel's bit in the display's bytes: panel index (0 to 3) times
// 768 plus the pixel's place in the panel (row * 48 + column).
std::uint16_t displayBit(int y, int x) {
  const int panel = (x >= kPanelColumns ? 1 : 0) + (y >= kPanelRows ? 2 : 0);
  return static_cast<std::uint16_t>(panel * kPanelBytes * 8 + (y % kPanelRows) * kPanelColumns +
                                    x % kPanelColumns);
}

constexpr std::array<std::uint8_t, 256> makeMirrored() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned v = 0; v < table.size(); ++v) {
    unsigned m = 0;
    for (unsigned k = 0; k < 8; ++k) m |= ((v >> k) & 1u) << (7 - k);
    table[v] = static_cast<std::uint8_t>(m);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kMirrored = makeMirrored();

// Bits 0, 3, 6 and 9 of a 12-bit value, as bits 0 to 3: the first channel's
// place of four RGB nodes in a mask of their twelve channels.
constexpr std::array<std::uint8_t, 4096> makeEveryThird() {
  std::array<std::uint8_t, 4096> table{};
  for (unsigned v = 0; v < table.size(); ++v) {
    table[v] =
        static_cast<std::uint8_t>((v & 1u) | ((v >> 2) & 2u) | ((v >> 4) & 4u) | ((v >> 6) & 8u));
  }
  return table;
}
constexpr std::array<std::uint8_t, 4096> kEveryThird = makeEveryThird();

/// One bit a channel of the eight at `at` (bit 0 the first): set when it
/// reaches the threshold, given in every byte of `threshold`. Eight bytes at
/// a time in a plain register, for builds without SSE2.
unsigned reachingEight(const std::uint8_t* at, std::uint64_t threshold) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::uint64_t x = 0;
  std::memcpy(&x, at, 8);
  // The top bit of each byte: its low seven bits reach the threshold's, then
  // the whole byte does (top bit set where the threshold's is clear, or the
  // same top bits and the low seven reaching).
  const std::uint64_t low = ((x | kHigh) - (threshold & ~kHigh)) & kHigh;
  const std::uint64_t reach = ((x & ~threshold) | (~(x ^ threshold) & low)) & kHigh;
  // The eight top bits gathered into one byte, the first byte's lowest.
  return static_cast<unsigned>(((reach >> 7) * 0x0102040810204080u) >> 56);
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::uint64_t everyByte(std::uint8_t value) {
  return value * 0x0101010101010101u;
}

#ifdef GGX_MAPPING_SSE2
/// One bit a channel of sixteen at `at`: set when it reaches the threshold.
unsigned reaching(const std::uint8_t* at, __m128i threshold) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v)));
}

/// The same for the brightest of the channels at, one after and two after
/// each of sixteen places: at places 0, 3, ... 15 that is a node's brightest.
unsigned brightestReaching(const std::uint8_t* at, __m128i threshold) {
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i v = _mm_max_epu8(load(at), _mm_max_epu8(load(at + 1), load(at + 2)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v)));
}
#endif

}  // namespace

MappingTable::MappingTable(const MatrixMapping& mapping)
    : mapping_(mapping), usable_(*mappingProblem(mapping) == '\0') {
  if (!usable_) return;
  nodes_ = mapping.width * mapping.height;
  nodeBit_.assign(static_cast<std::size_t>(nodes_), 0);
  for (int y = 0; y < mapping.height; ++y) {
    for (int x = 0; x < mapping.width; ++x) {
      nodeBit_[static_cast<std::size_t>(nodeIndex(mapping, y, x))] = displayBit(y, x);
    }
  }
  compileRuns();
}

void MappingTable::compileRuns() {
  // Each node byte whose eight nodes fill one display byte, in order or
  // mirrored, joins a run; a last byte of fewer than eight nodes, and any
  // other, is placed node by node.
  const auto bytes = static_cast<std::uint16_t>((nodes_ + 7) / 8);
  for (std::uint16_t g = 0; g < bytes; ++g) {
    const std::uint16_t* bits = &nodeBit_[std::size_t{g} * 8];
    bool inOrder = 8 * (g + 1) <= nodes_ && bits[0] % 8 == 0;
    bool mirrored = 8 * (g + 1) <= nodes_ && bits[0] % 8 == 7;
    for (int k = 1; k < 8 && (inOrder || mirrored); ++k) {
      inOrder = inOrder && bits[k] == bits[0] + k;
      mirrored = mirrored && bits[k] == bits[0] - k;
    }
    if (!inOrder && !mirrored) {
      scattered_.push_back(g);
      continue;
    }
    const auto to = static_cast<std::uint16_t>(bits[0] / 8);
    if (!runs_.empty()) {
      Run& last = runs_.back();
      const int next = last.mirrored ? last.to - last.length : last.to + last.length;
      if (last.mirrored == mirrored && last.from + last.length == g && next == to) {
        ++last.length;
        continue;
      }
    }
    runs_.push_back({g, to, 1, mirrored});
  }
}

void MappingTable::setNode(NodeBits& bits, int node) {
  std::uint8_t& byte = bits[static_cast<std::size_t>(node / 8)];
  byte = static_cast<std::uint8_t>(byte | (1u << (node % 8)));
}

void MappingTable::nodeBits(std::span<const std::uint8_t> channels, NodeBits& bits) const {
  if (mapping_.channelsPerPixel == 1) {
    singleColourBits(channels.data(), bits);
  } else {
    rgbBits(channels, bits);
  }
}

void MappingTable::singleColourBits(const std::uint8_t* c, NodeBits& bits) const {
  const auto threshold = static_cast<std::uint8_t>(mapping_.threshold);
  int node = 0;
#ifdef GGX_MAPPING_SSE2
  const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
  for (; node + 16 <= nodes_; node += 16) {
    const unsigned mask = reaching(c + node, t);
    bits[static_cast<std::size_t>(node / 8)] = static_cast<std::uint8_t>(mask);
    bits[static_cast<std::size_t>(node / 8 + 1)] = static_cast<std::uint8_t>(mask >> 8);
  }
#endif
  if constexpr (kLittleEndian) {
    for (; node + 8 <= nodes_; node += 8) {
      bits[static_cast<std::size_t>(node / 8)] =
          static_cast<std::uint8_t>(reachingEight(c + node, everyByte(threshold)));
    }
  }
  for (; node < nodes_; ++node) {
    if (c[node] >= threshold) setNode(bits, node);
  }
}

void MappingTable::rgbBits(std::span<const std::uint8_t> channels, NodeBits& bits) const {
  const std::uint8_t* c = channels.data();
  const auto threshold = static_cast<std::uint8_t>(mapping_.threshold);
  int node = 0;
#ifdef GGX_MAPPING_SSE2
  const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
  // The loads reach two channels past the sixteen nodes' last: the last
  // nodes are left to the loops after this one.
  const auto size = static_cast<std::ptrdiff_t>(channels.size());
  for (; node + 16 <= nodes_ && 3 * std::ptrdiff_t{node} + 50 <= size; node += 16) {
    const std::uint8_t* at = c + 3 * node;
    const std::uint64_t mask = std::uint64_t{brightestReaching(at, t)} |
                               std::uint64_t{brightestReaching(at + 16, t)} << 16 |
                               std::uint64_t{brightestReaching(at + 32, t)} << 32;
    const auto part = [&mask](int k) -> unsigned {
      return kEveryThird[(mask >> (12 * k)) & 0xFFF];
    };
    const unsigned lit = part(0) | part(1) << 4 | part(2) << 8 | part(3) << 12;
    bits[static_cast<std::size_t>(node / 8)] = static_cast<std::uint8_t>(lit);
    bits[static_cast<std::size_t>(node / 8 + 1)] = static_cast<std::uint8_t>(lit >> 8);
  }
#endif
  if constexpr (kLittleEndian) {
    // Eight nodes are 24 channels, three registers; a node is lit when any
    // of its three bits is.
    const std::uint64_t every = everyByte(threshold);
    for (; node + 8 <= nodes_; node += 8) {
      const std::uint8_t* at = c + 3 * node;
      unsigned reach = reachingEight(at, every) | reachingEight(at + 8, every) << 8 |
                       reachingEight(at + 16, every) << 16;
      reach |= reach >> 1 | reach >> 2;
      const unsigned first = kEveryThird[reach & 0xFFF];
      const unsigned second = kEveryThird[(reach >> 12) & 0xFFF];
      bits[static_cast<std::size_t>(node / 8)] = static_cast<std::uint8_t>(first | second << 4);
    }
  }
  for (; node < nodes_; ++node) {
    const std::uint8_t* at = c + 3 * node;
    if (std::max({at[0], at[1], at[2]}) >= threshold) setNode(bits, node);
  }
}

void MappingTable::placeNodes(const NodeBits& bits, DisplayBytes& display) const {
  // A node lights one pixel and a run's display bytes are its own, so they
  // are written, not added to.
  for (const Run& run : runs_) {
    const std::uint8_t* from = &bits[run.from];
    if (run.mirrored) {
      std::uint8_t* to = &display[run.to];
      for (std::size_t k = 0; k < run.length; ++k) *(to - k) = kMirrored[from[k]];
    } else {
      std::copy_n(from, run.length, &display[run.to]);
    }
  }
  for (const std::uint16_t g : scattered_) {
    for (unsigned byte = bits[g]; byte != 0; byte &= byte - 1) {
      const unsigned bit =
          nodeBit_[std::size_t{g} * 8 + static_cast<unsigned>(std::countr_zero(byte))];
      display[bit / 8] = static_cast<std::uint8_t>(display[bit / 8] | (1u << (bit % 8)));
    }
  }
}

DisplayFrame MappingTable::picture(std::span<const std::uint8_t> channels) const {
  if (!usable_) return mapChannels(mapping_, channels, mapping_.startChannel);
  const auto needed = static_cast<std::size_t>(nodes_ * mapping_.channelsPerPixel);
  std::vector<std::uint8_t> padded;
  if (channels.size() < needed) {
    // Missing channels read as 0; a short buffer is the exception, not the rule.
    padded.assign(needed, 0);
    std::copy(channels.begin(), channels.end(), padded.begin());
    channels = padded;
  }
  NodeBits bits{};
  nodeBits(channels.first(needed), bits);
  DisplayBytes display{};
  placeNodes(bits, display);
  DisplayFrame frame;
  static_assert(sizeof(frame.panels) == sizeof(display));
  std::memcpy(frame.panels.data(), display.data(), display.size());
  return frame;
}

}  // namespace ggx
