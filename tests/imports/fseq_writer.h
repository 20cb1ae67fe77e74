// The tests' own small FSEQ writer: versions 1 and 2, uncompressed or in
// zstd or zlib blocks of given sizes, with sparse ranges and a media file
// header, so the reader is checked against files whose every byte the test
// decided.
#pragma once

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ggx::testing {

struct FseqSpec {
  int version = 2;
  int compression = 0;  ///< 0 none, 1 zstd, 2 zlib
  std::uint32_t channelCount = 0;
  int stepMs = 25;
  std::vector<std::vector<std::uint8_t>> frames;
  /// Frames in each block, taken in turn until the frames run out; empty: one block.
  std::vector<int> blockFrames;
  /// Sparse ranges: first channel (from 0) and count.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::string mediaFile;
  /// Empty entries left at the end of the block table, as sequencers leave them.
  int spareTableEntries = 0;
};

inline void putLittle(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string compressBlock(int compression, const std::string& data) {
  if (compression == 1) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
  }
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

inline std::string writeFseq(const FseqSpec& spec) {
  std::string frameData;
  for (const auto& frame : spec.frames) frameData.append(frame.begin(), frame.end());

  // Blocks: their first frame and compressed bytes.
  std::vector<std::pair<std::uint32_t, std::string>> blocks;
  if (spec.compression != 0) {
    std::size_t frame = 0;
    std::size_t turn = 0;
    while (frame < spec.frames.size()) {
      const std::size_t count =
          spec.blockFrames.empty()
              ? spec.frames.size()
              : std::min<std::size_t>(
                    static_cast<std::size_t>(spec.blockFrames[turn++ % spec.blockFrames.size()]),
                    spec.frames.size() - frame);
      blocks.emplace_back(
          static_cast<std::uint32_t>(frame),
          compressBlock(spec.compression,
                        frameData.substr(frame * spec.channelCount, count * spec.channelCount)));
      frame += count;
    }
  }

  std::string variable;
  if (!spec.mediaFile.empty()) {
    putLittle(variable, spec.mediaFile.size() + 5, 2);
    variable += "mf" + spec.mediaFile + '\0';
  }
  putLittle(variable, 4 + 7, 2);
  variable += "sptests";

  std::string out;
  if (spec.version == 1) {
    const std::size_t dataOffset = 28 + variable.size();
    out += "PSEQ";
    putLittle(out, dataOffset, 2);
    out += '\0';
    out += '\1';
    putLittle(out, 28, 2);
    putLittle(out, spec.channelCount, 4);
    putLittle(out, spec.frames.size(), 4);
    putLittle(out, static_cast<std::uint64_t>(spec.stepMs), 2);
    putLittle(out, 0, 2);  // universes
    putLittle(out, 0, 2);  // universe size
    out += '\1';           // gamma
    out += '\2';           // colour order
    putLittle(out, 0, 2);
    out += variable;
    return out + frameData;
  }

  const std::size_t tableEntries = blocks.size() + static_cast<std::size_t>(spec.spareTableEntries);
  const std::size_t tablesEnd = 32 + tableEntries * 8 + spec.ranges.size() * 6;
  const std::size_t dataOffset = tablesEnd + variable.size();
  out += "PSEQ";
  putLittle(out, dataOffset, 2);
  out += static_cast<char>(tableEntries > 255 ? 1 : 0);  // minor version
  out += '\2';
  putLittle(out, tablesEnd, 2);
  putLittle(out, spec.channelCount, 4);
  putLittle(out, spec.frames.size(), 4);
  out += static_cast<char>(spec.stepMs);
  out += '\0';
  out += static_cast<char>(spec.compression | ((tableEntries >> 8) << 4));
  out += static_cast<char>(tableEntries & 0xFF);
  out += static_cast<char>(spec.ranges.size());
  out += '\0';
  putLittle(out, 0x0123456789ABCDEFull, 8);
  for (const auto& [first, bytes] : blocks) {
    putLittle(out, first, 4);
    putLittle(out, bytes.size(), 4);
  }
  for (int i = 0; i < spec.spareTableEntries; ++i) putLittle(out, 0, 8);
  for (const auto& [first, count] : spec.ranges) {
    putLittle(out, first, 3);
    putLittle(out, count, 3);
  }
  out += variable;
  if (spec.compression == 0) return out + frameData;
  for (const auto& block : blocks) out += block.second;
  return out;
}

}  // namespace ggx::testing
