// FSEQ sequences, as sequencers export them for show players: version 1
// (uncompressed) and version 2 (uncompressed, or zstd or zlib blocks, with or
// without sparse channel ranges). The reader streams: it decompresses block
// by block into a small buffer and keeps of each frame only the channels the
// matrix model covers, so its memory does not grow with the file.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "link/display.h"
#include "mapping/matrix_mapping.h"

namespace ggx::seq {

enum class FseqCompression { None = 0, Zstd = 1, Zlib = 2 };

/// One compressed block: the first frame it holds and its size in the file.
struct FseqBlock {
  std::uint32_t firstFrame = 0;
  std::uint32_t bytes = 0;
};

/// A run of channels a sparse file stores: the first (counted from 0) and how many.
struct FseqRange {
  std::uint32_t firstChannel = 0;
  std::uint32_t channelCount = 0;
};

struct FseqHeader {
  int majorVersion = 0;
  int minorVersion = 0;
  std::uint32_t dataOffset = 0;
  /// Channels stored per frame (in a sparse file, those of all its ranges).
  std::uint32_t channelCount = 0;
  std::uint32_t frameCount = 0;
  int stepTimeMs = 0;
  FseqCompression compression = FseqCompression::None;
  std::vector<FseqBlock> blocks;
  /// Empty when the file stores channels 1 to channelCount.
  std::vector<FseqRange> ranges;
  /// The variable headers' media file ("mf") and producer ("sp"), when present.
  std::string mediaFile;
  std::string producer;
};

class FseqReader {
 public:
  /// Reads and checks the header of the FSEQ file `in`. Returns the problem
  /// (e.g. "not an FSEQ file"), empty when the header is sound.
  std::string open(std::istream& in);

  const FseqHeader& header() const { return header_; }

  /// Reads every frame in order and hands it, mapped to the display, to
  /// `onFrame`, which returns false to stop the reading there (a write that
  /// failed: nothing more is decompressed). Returns the problem when a block
  /// does not decompress, the data ends early or holds other than whole
  /// frames; empty when all frames were read or the receiver stopped.
  std::string readFrames(const MatrixMapping& mapping,
                         const std::function<bool(const DisplayFrame&)>& onFrame);

 private:
  std::istream* in_ = nullptr;
  std::uint64_t fileSize_ = 0;
  FseqHeader header_;
};

/// The channels a frame of the file stores, counted from 1, as "1-3072" or
/// "1-512, 1025-2048"; for reports.
std::string describeStoredChannels(const FseqHeader& header);

/// Warnings for a model the stored channels do not fully cover: none of its
/// channels stored (every frame dark), or, run by run, channels before the
/// first stored one, between a sparse file's ranges, or past the file's last
/// one (those pixels dark). Empty when the file stores what the model reads.
std::vector<std::string> storedChannelsWarnings(const FseqHeader& header,
                                                const MatrixMapping& mapping);

/// A hint for a model that reads one channel a pixel from a file whose
/// channels, from the model's first to the file's last, are exactly three
/// for each of its pixels: RGB nodes read as single colour. Empty otherwise.
std::string channelsPerPixelHint(const FseqHeader& header, const MatrixMapping& mapping);

}  // namespace ggx::seq
