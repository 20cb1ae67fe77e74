// A matrix mapping compiled once into tables, for the paths that turn
// channels into a picture on every frame (ggx-live, the FSEQ import). The
// picture is the one mapChannels gives, bit for bit; mapChannels stays the
// plain statement of the rule and the tables are tested against it.
//
// Two steps: the model's channels become one bit a node (lit when any of the
// node's channels reaches the threshold), sixteen nodes at a time where SSE2
// is there; then the nodes' bits go to the display, a whole byte of eight
// nodes at once where the wiring keeps them together in one display byte (in
// order, or mirrored), else node by node from a table of display bits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "link/display.h"
#include "mapping/matrix_mapping.h"

namespace ggx {

class MappingTable {
 public:
  explicit MappingTable(const MatrixMapping& mapping);

  /// The picture of the model's channels: element 0 of `channels` is the
  /// model's first channel (its start channel); channels past the buffer's
  /// end read as 0. The same as mapChannels(mapping, channels, startChannel).
  DisplayFrame picture(std::span<const std::uint8_t> channels) const;

  const MatrixMapping& mapping() const { return mapping_; }

 private:
  static constexpr int kDisplayPixels = kDisplayRows * kDisplayColumns;
  static constexpr int kDisplayBytes = kDisplayPixels / 8;
  using NodeBits = std::array<std::uint8_t, kDisplayPixels / 8>;
  /// The display's bytes in a row, panel 1's first: byte b of panel p is p * 96 + b.
  using DisplayBytes = std::array<std::uint8_t, kDisplayBytes>;

  /// Node bytes from `from` on that fill display bytes from `to` on, a whole
  /// byte each: in order (to, to + 1, ...), or mirrored, each byte's bits the
  /// other way round (to, to - 1, ...).
  struct Run {
    std::uint16_t from = 0;
    std::uint16_t to = 0;
    std::uint16_t length = 0;
    bool mirrored = false;
  };

  void compileRuns();
  static void setNode(NodeBits& bits, int node);
  void nodeBits(std::span<const std::uint8_t> channels, NodeBits& bits) const;
  void singleColourBits(const std::uint8_t* channels, NodeBits& bits) const;
  void rgbBits(std::span<const std::uint8_t> channels, NodeBits& bits) const;
  void placeNodes(const NodeBits& bits, DisplayBytes& display) const;

  MatrixMapping mapping_;
  bool usable_ = false;  ///< a mapping that fails mappingProblem takes mapChannels itself
  int nodes_ = 0;
  std::vector<std::uint16_t> nodeBit_;  ///< node to display bit (display byte * 8 + bit)
  std::vector<Run> runs_;
  std::vector<std::uint16_t> scattered_;  ///< node bytes whose nodes go to other display bytes
};

}  // namespace ggx
