#include "bench_data.h"

#include <cstdio>
#include <memory>

#include "seq/sequence_file.h"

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

}  // namespace ggx::bench
