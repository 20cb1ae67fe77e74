#include "bench_data.h"

#include <zstd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "imports/sequence_file.h"

namespace ggx::bench {
namespace {

constexpr std::string_view kLineIndent = "    ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTrailer = "  </Frames>\r\n</GlowGrid>\r\n";

std::string header(std::size_t frames) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<GlowGrid columns=\"96\" rows=\"32\" frameCount=\"" +
         std::to_string(frames) + "\">\r\n  <Frames>\r\n";
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool put(std::FILE* file, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

bool writeRepeated(const std::string& path, std::string_view head, std::string_view line,
                   std::size_t count, std::string_view tail) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  bool ok = put(file.get(), head);
  for (std::size_t i = 0; ok && i < count; ++i) ok = put(file.get(), line);
  ok = ok && put(file.get(), tail);
  return std::fclose(file.release()) == 0 && ok;
}

}  // namespace

DisplayFrame fullFrame() {
  DisplayFrame frame;
  for (PanelBitmap& panel : frame.panels) panel.fill(0xFF);
  return frame;
}

std::string fullFrameLine(int frameLengthMs) {
  return seq::frameLine(fullFrame(), frameLengthMs);
}

std::string fullFrameData() {
  return seq::base64Encode(seq::frameRecords(fullFrame()));
}

std::string fullSequenceText(std::size_t frames, int frameLengthMs) {
  const std::string line =
      std::string(kLineIndent) + fullFrameLine(frameLengthMs) + std::string(kLineEnd);
  std::string text = header(frames);
  text.reserve(text.size() + frames * line.size() + kTrailer.size());
  for (std::size_t i = 0; i < frames; ++i) text += line;
  text += kTrailer;
  return text;
}

bool writeFullSequence(const std::string& path, std::size_t frames, int frameLengthMs) {
  const std::string line =
      std::string(kLineIndent) + fullFrameLine(frameLengthMs) + std::string(kLineEnd);
  return writeRepeated(path, header(frames), line, frames, kTrailer);
}

bool writeFullPayload(const std::string& path, std::size_t frames) {
  return writeRepeated(path, {}, fullFrameData() + "\n", frames, {});
}

std::size_t framesForSize(std::size_t bytes) {
  const std::size_t line = kLineIndent.size() + fullFrameLine(50).size() + kLineEnd.size();
  return (bytes + line - 1) / line;
}

bool writeFseqShow(const std::string& path, std::size_t frames) {
  constexpr std::size_t kChannels = 9216;
  constexpr std::size_t kBlockFrames = 100;
  const auto little = [](std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // The blocks first, compressed in memory (a few kilobytes each), then the
  // header that names their sizes.
  std::vector<std::string> blocks;
  std::string raw(kChannels * kBlockFrames, '\0');
  for (std::size_t first = 0; first < frames; first += kBlockFrames) {
    const std::size_t count = std::min(kBlockFrames, frames - first);
    raw.assign(kChannels * count, '\0');
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t k = 0; k < 40; ++k)
        raw[f * kChannels + ((first + f) * 3 + k * 229) % kChannels] = '\xff';
    }
    std::string block(ZSTD_compressBound(raw.size()), '\0');
    const std::size_t size = ZSTD_compress(block.data(), block.size(), raw.data(), raw.size(), 1);
    if (ZSTD_isError(size)) return false;
    block.resize(size);
    blocks.push_back(std::move(block));
  }
  if (blocks.size() > 4095) return false;
  const std::size_t tablesEnd = 32 + 8 * blocks.size();
  std::string head = "PSEQ";
  little(head, tablesEnd, 2);
  head += '\1';  // minor version 1: the block count may take four more bits
  head += '\2';
  little(head, tablesEnd, 2);
  little(head, kChannels, 4);
  little(head, frames, 4);
  head += static_cast<char>(25);
  head += '\0';
  head += static_cast<char>(1 | ((blocks.size() >> 8) << 4));
  head += static_cast<char>(blocks.size() & 0xFF);
  head += '\0';
  head += '\0';
  little(head, 0, 8);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    little(head, i * kBlockFrames, 4);
    little(head, blocks[i].size(), 4);
  }
  const File file(std::fopen(path.c_str(), "wb"));
  if (!file || !put(file.get(), head)) return false;
  for (const std::string& block : blocks) {
    if (!put(file.get(), block)) return false;
  }
  return std::fflush(file.get()) == 0;
}

}  // namespace ggx::bench
