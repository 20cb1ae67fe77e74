#include "imports/fseq_reader.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "mapping/mapping_table.h"

namespace ggx::seq {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kVersion1HeaderBytes = 28;
constexpr std::size_t kVersion2HeaderBytes = 32;

std::uint32_t little(const std::uint8_t* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

bool readAt(std::istream& in, std::uint64_t offset, std::span<std::uint8_t> into) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
  return in.gcount() == static_cast<std::streamsize>(into.size());
}

// Collects the decompressed stream of frames and keeps, of each frame, the
// channels the model covers; a completed frame is mapped and handed on.
class FrameAssembler {
 public:
  FrameAssembler(const FseqHeader& header, const MatrixMapping& mapping,
                 const std::function<bool(const DisplayFrame&)>& onFrame)
      : table_(mapping),
        frameBytes_(header.channelCount),
        model_(static_cast<std::size_t>(mappedChannelCount(mapping)), 0),
        onFrame_(onFrame) {
    // Where each stored channel range meets the model's channels.
    const std::int64_t modelFirst = mapping.startChannel - 1;
    const std::int64_t modelEnd = modelFirst + mappedChannelCount(mapping);
    std::vector<FseqRange> ranges = header.ranges;
    if (ranges.empty()) ranges.push_back({0, header.channelCount});
    std::int64_t stored = 0;
    for (const FseqRange& range : ranges) {
      const std::int64_t first = range.firstChannel;
      const std::int64_t end = first + range.channelCount;
      const std::int64_t low = std::max(first, modelFirst);
      const std::int64_t high = std::min(end, modelEnd);
      if (low < high) segments_.push_back({stored + (low - first), high - low, low - modelFirst});
      stored += range.channelCount;
    }
  }

  /// Takes the next bytes of the stream; false when they run past
  /// `frameLimit` frames or the receiver of the frames has stopped.
  bool take(std::span<const std::uint8_t> bytes, std::uint64_t frameLimit) {
    while (!bytes.empty()) {
      if (frames_ >= frameLimit || stopped_) return false;
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), frameBytes_ - inFrame_));
      const std::int64_t from = static_cast<std::int64_t>(inFrame_);
      const std::int64_t to = from + static_cast<std::int64_t>(count);
      for (const Segment& segment : segments_) {
        const std::int64_t low = std::max(from, segment.stored);
        const std::int64_t high = std::min(to, segment.stored + segment.length);
        if (low >= high) continue;
        // Inside the bytes taken and the model's channels, so within the
        // difference type on 32-bit machines as well.
        std::copy_n(
            bytes.begin() + static_cast<std::ptrdiff_t>(low - from),
            static_cast<std::ptrdiff_t>(high - low),
            model_.begin() + static_cast<std::ptrdiff_t>(segment.model + (low - segment.stored)));
      }
      inFrame_ += count;
      bytes = bytes.subspan(count);
      if (inFrame_ == frameBytes_) {
        stopped_ = !onFrame_(table_.picture(model_));
        inFrame_ = 0;
        ++frames_;
      }
    }
    return true;
  }

  std::uint64_t frames() const { return frames_; }
  bool betweenFrames() const { return inFrame_ == 0; }
  bool stopped() const { return stopped_; }

 private:
  struct Segment {
    std::int64_t stored;  // offset in the stored frame
    std::int64_t length;
    std::int64_t model;  // offset in the model's channels
  };

  MappingTable table_;
  std::uint64_t frameBytes_;
  std::vector<Segment> segments_;
  std::vector<std::uint8_t> model_;
  const std::function<bool(const DisplayFrame&)>& onFrame_;
  std::uint64_t inFrame_ = 0;
  std::uint64_t frames_ = 0;
  bool stopped_ = false;
};

// Decompresses one block's bytes, a chunk at a time. Each call gives the
// decompressor more input and passes on what it made; finish() says whether
// the block's data ended where a compressed stream ends.
class BlockDecompressor {
 public:
  virtual ~BlockDecompressor() = default;
  /// Returns an error text, empty when the input was taken.
  virtual std::string feed(std::span<const std::uint8_t> input,
                           const std::function<bool(std::span<const std::uint8_t>)>& out) = 0;
  virtual bool finished() const = 0;
};

// The largest window a zstd frame may ask for: 8 MB, what an encoder at any
// level short of its "ultra" ones asks for even when it does not know how
// much it will compress. Without it a frame of a few bytes could make the
// decompressor allocate 128 MB (or, asked, 2 GB) before it makes a frame.
constexpr int kMaxZstdWindowLog = 23;

class ZstdBlock final : public BlockDecompressor {
 public:
  ZstdBlock() : stream_(ZSTD_createDStream()) {
    if (stream_ != nullptr) ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, kMaxZstdWindowLog);
  }
  ~ZstdBlock() override { ZSTD_freeDStream(stream_); }
  std::string feed(std::span<const std::uint8_t> input,
                   const std::function<bool(std::span<const std::uint8_t>)>& out) override {
    if (stream_ == nullptr) return "out of memory";
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    // Until the input is used up and the decompressor has nothing more to give.
    while (in.pos < in.size || pendingOutput_) {
      ZSTD_outBuffer output{buffer_.data(), buffer_.size(), 0};
      const std::size_t taken = in.pos;
      const std::size_t hint = ZSTD_decompressStream(stream_, &output, &in);
      if (ZSTD_isError(hint)) return ZSTD_getErrorName(hint);
      // A call that neither took nor gave anything leaves the state as it
      // was: after a frame that filled the buffer exactly, the next call
      // answers that a new frame may follow, which must not undo its end.
      if (output.pos > 0 || in.pos > taken) streamEnded_ = hint == 0;
      // A finished frame has flushed everything it made.
      pendingOutput_ = hint != 0 && output.pos == output.size;
      if (!out({buffer_.data(), output.pos})) return "too many frames";
      if (output.pos == 0 && in.pos == in.size) break;
    }
    return {};
  }
  bool finished() const override { return streamEnded_; }

 private:
  ZSTD_DStream* stream_;
  std::array<std::uint8_t, kChunk> buffer_{};
  bool streamEnded_ = false;
  bool pendingOutput_ = false;
};

class ZlibBlock final : public BlockDecompressor {
 public:
  ZlibBlock() {
    // 15 + 32: a zlib or a gzip stream, told apart by its header.
    ready_ = inflateInit2(&stream_, 15 + 32) == Z_OK;
  }
  ~ZlibBlock() override {
    if (ready_) inflateEnd(&stream_);
  }
  std::string feed(std::span<const std::uint8_t> input,
                   const std::function<bool(std::span<const std::uint8_t>)>& out) override {
    if (!ready_) return "out of memory";
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    while (true) {
      if (streamEnded_) {
        if (stream_.avail_in == 0) break;
        // A block may hold several streams one after the other.
        if (inflateReset(&stream_) != Z_OK) return "cannot restart";
        streamEnded_ = false;
      }
      if (stream_.avail_in == 0 && !pendingOutput_) break;
      stream_.next_out = buffer_.data();
      stream_.avail_out = static_cast<uInt>(buffer_.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t made = buffer_.size() - stream_.avail_out;
      if (result == Z_BUF_ERROR && made == 0) break;  // it needs more input
      if (result != Z_OK && result != Z_STREAM_END) {
        return stream_.msg != nullptr ? stream_.msg : "zlib error " + std::to_string(result);
      }
      streamEnded_ = result == Z_STREAM_END;
      pendingOutput_ = stream_.avail_out == 0;
      if (!out({buffer_.data(), made})) return "too many frames";
    }
    return {};
  }
  bool finished() const override { return streamEnded_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  std::array<std::uint8_t, kChunk> buffer_{};
  bool streamEnded_ = false;
  bool pendingOutput_ = false;
};

void readVariableHeaders(std::istream& in, std::uint64_t from, std::uint64_t to,
                         FseqHeader& header) {
  // Informational only: a malformed entry ends the list, never the conversion.
  while (from + 4 <= to) {
    std::array<std::uint8_t, 4> head{};
    if (!readAt(in, from, head)) return;
    const std::uint32_t length = little(head.data(), 2);
    if (length < 4 || from + length > to) return;
    std::string value(length - 4, '\0');
    if (!readAt(in, from + 4, {reinterpret_cast<std::uint8_t*>(value.data()), value.size()})) {
      return;
    }
    value = value.substr(0, value.find('\0'));
    if (head[2] == 'm' && head[3] == 'f') header.mediaFile = value;
    if (head[2] == 's' && head[3] == 'p') header.producer = value;
    from += length;
  }
}

}  // namespace

std::string FseqReader::open(std::istream& in) {
  in_ = &in;
  header_ = {};
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) return "cannot tell the file's size";
  fileSize_ = static_cast<std::uint64_t>(end);

  std::array<std::uint8_t, kVersion2HeaderBytes> fixed{};
  if (fileSize_ < 8 || !readAt(in, 0, std::span(fixed).first(8))) {
    return "not an FSEQ file (it ends before its header does)";
  }
  const bool markFound =
      (fixed[0] == 'P' || fixed[0] == 'F') && fixed[1] == 'S' && fixed[2] == 'E' && fixed[3] == 'Q';
  if (!markFound) return "not an FSEQ file (it does not begin with PSEQ)";
  FseqHeader& h = header_;
  h.majorVersion = fixed[7];
  h.minorVersion = fixed[6];
  if (h.majorVersion != 1 && h.majorVersion != 2) {
    return "FSEQ version " + number(static_cast<unsigned>(h.majorVersion)) + "." +
           number(static_cast<unsigned>(h.minorVersion)) +
           " is not one this reader knows (1 and 2)";
  }
  const std::size_t fixedBytes = h.majorVersion == 1 ? kVersion1HeaderBytes : kVersion2HeaderBytes;
  if (fileSize_ < fixedBytes || !readAt(in, 0, std::span(fixed).first(fixedBytes))) {
    return "the file ends inside its header";
  }
  h.dataOffset = little(&fixed[4], 2);
  const std::uint32_t variableOffset = little(&fixed[8], 2);
  h.channelCount = little(&fixed[10], 4);
  h.frameCount = little(&fixed[14], 4);

  std::uint64_t tablesEnd = fixedBytes;
  if (h.majorVersion == 1) {
    h.stepTimeMs = static_cast<int>(little(&fixed[18], 2));
  } else {
    h.stepTimeMs = fixed[18];
    const int compression = fixed[20] & 0x0F;
    if (compression > 2)
      return "unknown compression type " + number(static_cast<unsigned>(compression));
    h.compression = static_cast<FseqCompression>(compression);
    // Version 2.1 and later keep four more bits of the block count in the
    // compression byte's upper half.
    const std::uint32_t blockCount = fixed[21] | ((fixed[20] & 0xF0u) << 4);
    const std::uint32_t rangeCount = fixed[22];
    tablesEnd += std::uint64_t{blockCount} * 8 + std::uint64_t{rangeCount} * 6;
    if (tablesEnd > h.dataOffset) {
      return "the block table and sparse ranges (" + number(tablesEnd) +
             " bytes) run past the channel data's start at byte " + number(h.dataOffset);
    }
    // No further than the channel data's start, a 32-bit offset.
    std::vector<std::uint8_t> tables(static_cast<std::size_t>(tablesEnd - fixedBytes));
    if (!readAt(in, fixedBytes, tables)) return "the file ends inside its block table";
    for (std::uint32_t i = 0; i < blockCount; ++i) {
      const FseqBlock block{little(&tables[i * 8], 4), little(&tables[i * 8 + 4], 4)};
      // Sequencers reserve table entries and leave the unused ones empty.
      if (block.bytes > 0) h.blocks.push_back(block);
    }
    std::uint64_t rangeChannels = 0;
    for (std::uint32_t i = 0; i < rangeCount; ++i) {
      const std::uint8_t* at = &tables[blockCount * 8 + i * 6];
      h.ranges.push_back({little(at, 3), little(at + 3, 3)});
      rangeChannels += h.ranges.back().channelCount;
    }
    if (rangeCount > 0 && rangeChannels != h.channelCount) {
      return "the sparse ranges hold " + number(rangeChannels) +
             " channels, but the header says a frame holds " + number(h.channelCount);
    }
  }
  if (h.dataOffset > fileSize_) {
    return "the channel data starts at byte " + number(h.dataOffset) +
           ", past the file's end at byte " + number(fileSize_);
  }
  if (h.dataOffset < tablesEnd) {
    return "the channel data starts at byte " + number(h.dataOffset) + ", inside the header";
  }
  readVariableHeaders(in, std::max<std::uint64_t>(variableOffset, tablesEnd), h.dataOffset, h);

  if (h.channelCount == 0) return "the file holds no channels";
  if (h.frameCount == 0) return "the file holds no frames";
  const std::uint64_t dataBytes = std::uint64_t{h.frameCount} * h.channelCount;
  if (h.compression == FseqCompression::None) {
    if (h.dataOffset + dataBytes > fileSize_) {
      const std::uint64_t whole = (fileSize_ - h.dataOffset) / h.channelCount;
      return "the file is cut short: it holds " + number(whole) + " of its " +
             number(h.frameCount) + " frames";
    }
    return {};
  }
  if (h.blocks.empty()) return "the file is compressed but its block table is empty";
  std::uint64_t blockEnd = h.dataOffset;
  for (std::size_t i = 0; i < h.blocks.size(); ++i) {
    blockEnd += h.blocks[i].bytes;
    if (blockEnd > fileSize_) {
      return "the block table points past the end of the file: block " + number(i + 1) +
             " ends at byte " + number(blockEnd) + ", the file at byte " + number(fileSize_);
    }
  }
  return {};
}

std::string FseqReader::readFrames(const MatrixMapping& mapping,
                                   const std::function<bool(const DisplayFrame&)>& onFrame) {
  const FseqHeader& h = header_;
  FrameAssembler frames(h, mapping, onFrame);
  std::vector<std::uint8_t> chunk(kChunk);
  std::uint64_t offset = h.dataOffset;

  if (h.compression == FseqCompression::None) {
    std::uint64_t left = std::uint64_t{h.frameCount} * h.channelCount;
    while (left > 0) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      const std::span<std::uint8_t> part(chunk.data(), count);
      if (!readAt(*in_, offset, part)) return "the file cannot be read to its end";
      if (!frames.take(part, h.frameCount)) return {};  // stopped by the receiver
      offset += count;
      left -= count;
    }
    return {};
  }

  const auto tooMany = [&](std::span<const std::uint8_t> bytes) {
    return frames.take(bytes, h.frameCount);
  };
  for (std::size_t i = 0; i < h.blocks.size(); ++i) {
    std::string block = "block " + number(i + 1);
    if (h.blocks[i].firstFrame != frames.frames()) {
      return block + " starts at frame " + number(h.blocks[i].firstFrame) +
             ", but the blocks before it hold " + number(frames.frames()) + " frames";
    }
    std::unique_ptr<BlockDecompressor> decompressor;
    if (h.compression == FseqCompression::Zstd) {
      decompressor = std::make_unique<ZstdBlock>();
    } else {
      decompressor = std::make_unique<ZlibBlock>();
    }
    std::uint64_t left = h.blocks[i].bytes;
    while (left > 0) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      const std::span<std::uint8_t> part(chunk.data(), count);
      if (!readAt(*in_, offset, part)) return "the file cannot be read to its end";
      const std::string problem = decompressor->feed(part, tooMany);
      if (frames.stopped()) return {};
      if (problem == "too many frames") {
        return block + " holds more than the header's " + number(h.frameCount) + " frames";
      }
      if (!problem.empty()) return block.append(" does not decompress: ").append(problem);
      offset += count;
      left -= count;
    }
    if (!decompressor->finished()) return block + " does not decompress: its data is cut short";
    if (!frames.betweenFrames()) {
      return block + " ends inside a frame (a frame holds " + number(h.channelCount) + " channels)";
    }
  }
  if (frames.frames() < h.frameCount) {
    return "the blocks hold " + number(frames.frames()) + " of the header's " +
           number(h.frameCount) + " frames";
  }
  return {};
}

std::string describeStoredChannels(const FseqHeader& header) {
  if (header.ranges.empty()) return "1-" + number(header.channelCount);
  std::string text;
  for (const FseqRange& range : header.ranges) {
    if (!text.empty()) text += ", ";
    text += number(std::uint64_t{range.firstChannel} + 1) + "-" +
            number(std::uint64_t{range.firstChannel} + range.channelCount);
  }
  return text;
}

std::vector<std::string> storedChannelsWarnings(const FseqHeader& header,
                                                const MatrixMapping& mapping) {
  // Channels counted from 0, the ends one past the last.
  const std::int64_t modelFirst = mapping.startChannel - 1;
  const std::int64_t modelEnd = lastMappedChannel(mapping);
  std::vector<FseqRange> ranges = header.ranges;
  if (ranges.empty()) ranges.push_back({0, header.channelCount});
  std::sort(ranges.begin(), ranges.end(),
            [](const FseqRange& a, const FseqRange& b) { return a.firstChannel < b.firstChannel; });
  const auto channel = [](std::int64_t n) { return number(static_cast<std::uint64_t>(n)); };
  std::int64_t storedEnd = 0;
  bool overlaps = false;
  for (const FseqRange& range : ranges) {
    const std::int64_t first = range.firstChannel;
    const std::int64_t end = first + range.channelCount;
    storedEnd = std::max(storedEnd, end);
    overlaps = overlaps || (first < modelEnd && modelFirst < end && range.channelCount > 0);
  }
  if (!overlaps) {
    return {"the file stores channels " + describeStoredChannels(header) +
            ", none of the model's channels " + channel(modelFirst + 1) + "-" + channel(modelEnd) +
            "; every frame is dark"};
  }
  // The model's channels no range stores, run by run, from its first.
  std::vector<std::string> warnings;
  std::int64_t at = modelFirst;
  for (const FseqRange& range : ranges) {
    const std::int64_t first = range.firstChannel;
    const std::int64_t end = first + range.channelCount;
    if (range.channelCount == 0 || end <= at) continue;
    if (first >= modelEnd) break;
    if (first > at) {
      if (at == modelFirst) {
        warnings.push_back("the model's channels start at " + channel(modelFirst + 1) +
                           ", the file's stored ones at " + channel(first + 1) +
                           "; the pixels before them stay dark");
      } else {
        warnings.push_back("the file does not store the model's channels " + channel(at + 1) + "-" +
                           channel(first) + "; those pixels stay dark");
      }
    }
    at = std::max(at, end);
  }
  if (at < modelEnd) {
    if (at >= storedEnd) {
      warnings.push_back("the model's channels end at " + channel(modelEnd) + ", the file's at " +
                         channel(storedEnd) + "; the pixels past them stay dark");
    } else {
      warnings.push_back("the file does not store the model's channels " + channel(at + 1) + "-" +
                         channel(modelEnd) + "; those pixels stay dark");
    }
  }
  return warnings;
}

std::string channelsPerPixelHint(const FseqHeader& header, const MatrixMapping& mapping) {
  if (mapping.channelsPerPixel != 1) return {};
  std::int64_t storedEnd = header.ranges.empty() ? std::int64_t{header.channelCount} : 0;
  for (const FseqRange& range : header.ranges) {
    storedEnd =
        std::max<std::int64_t>(storedEnd, std::int64_t{range.firstChannel} + range.channelCount);
  }
  const std::int64_t pixels = mappedChannelCount(mapping);
  const std::int64_t fromModel = storedEnd - (mapping.startChannel - 1);
  if (fromModel != 3 * pixels) return {};
  return "the file's channels from " + number(static_cast<std::uint64_t>(mapping.startChannel)) +
         " to its last, " + number(static_cast<std::uint64_t>(fromModel)) +
         ", are 3 for each of the model's " + number(static_cast<std::uint64_t>(pixels)) +
         " pixels: for RGB nodes give --channels-per-pixel 3";
}

}  // namespace ggx::seq
